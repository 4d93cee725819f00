// A throw-away host root for unit tests: ORU_HOST_ROOT points at it while a test runs.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/clock.h"
#include "platform/host_root.h"

class SimRootTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/oru.XXXXXX";
        // mkdtemp writes the final name into the array, so it must be writable and is copied to
        // root_ afterwards.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        // Parents come before their children, since mkdir makes one level only: /var, then
        // /var/log.
        for (const char* d : {"/tmp", "/bin", "/sbin", "/var", "/var/log", "/simdata", "/etc"}) {
            mkdir(path(d).c_str(), 0755);
        }
        // The build machine's tools a root offers its commands, linked as a laid-out root does.
        std::string tools = std::string("bash -c 'source \"$0/scripts/lib/hostroot.sh\" && ") +
                            "oru_host_tools \"$1\"' '" ORU_SOURCE_DIR "' '" + root_ + "'";
        ASSERT_EQ(std::system(tools.c_str()), 0) << tools;
        // The variable must be set before the reloads, which would otherwise still find the
        // previous root.
        setenv("ORU_HOST_ROOT", root_.c_str(), 1);
        hostRootReload();
        oruClockReload();
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + root_ + "'";
        // Guards the recursive delete: TearDown also runs after a failed SetUp, when root_ may
        // still be empty.
        if (root_.rfind("/tmp/oru.", 0) == 0 && std::system(cmd.c_str()) != 0) {
            ADD_FAILURE() << "could not remove " << root_;
        }
        unsetenv("ORU_HOST_ROOT");
        hostRootReload();
        oruClockReload();
    }
    // Plain concatenation, so p needs its leading slash: "/bin/x" becomes "/tmp/oru.XXXXXX/bin/x"
    // with the X's replaced.
    std::string path(const std::string& p) const { return root_ + p; }
    void touch(const std::string& p) { std::ofstream(path(p)).put('\n'); }
    void writeFile(const std::string& p, const std::string& text) {
        std::ofstream f(path(p), std::ios::binary);
        f << text;
    }
    void writeScript(const std::string& p, const std::string& body) {
        writeFile(p, "#!/bin/sh\n" + body);
        chmod(path(p).c_str(), 0755);
    }
    // A file that cannot be opened reads as an empty string, not as a failure.
    std::string readFile(const std::string& p) const {
        std::ifstream f(path(p), std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    std::string root_;
};
