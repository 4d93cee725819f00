#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "sim/zarnsim/nvram.h"

namespace {

class NvramFile : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/oru.nvram.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        for (const char* f : {"/nvram", "/nvram.new", "/target"}) unlink((dir_ + f).c_str());
        rmdir(dir_.c_str());
    }
    std::string read(const std::string& name) const {
        std::ifstream in(dir_ + "/" + name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    ino_t inode(const std::string& name) const {
        struct stat st {};
        return lstat((dir_ + "/" + name).c_str(), &st) == 0 ? st.st_ino : 0;
    }
    static VarValue value(const char* text) {
        VarValue v;
        std::string why;
        EXPECT_TRUE(parseVarValue(text, &v, &why)) << why;
        return v;
    }
    std::string dir_;
};

}  // namespace

// Every change writes a new file and renames it over the old one: a reader that opened the old
// file still reads it whole, and nothing of the new one is left beside it.
TEST_F(NvramFile, ChangesReplaceTheFileWhole) {
    NvramStore store(dir_);
    std::string error;
    ASSERT_TRUE(store.set("ZMHVM6", value("u8:1"), &error)) << error;
    EXPECT_EQ(read("nvram"), "ZMHVM6 01\n");
    std::ifstream before(dir_ + "/nvram");
    ino_t first = inode("nvram");
    ASSERT_TRUE(store.set("ZMHVM8", value("u32:60"), &error)) << error;
    EXPECT_NE(inode("nvram"), first);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(before), {}), "ZMHVM6 01\n");
    EXPECT_EQ(read("nvram"), "ZMHVM6 01\nZMHVM8 3c000000\n");
    EXPECT_EQ(inode("nvram.new"), 0u);
    ASSERT_TRUE(store.erase("ZMHVM6", &error)) << error;
    EXPECT_EQ(read("nvram"), "ZMHVM8 3c000000\n");

    NvramStore again(dir_);
    ASSERT_TRUE(again.load(&error));
    ASSERT_NE(again.get("ZMHVM8"), nullptr);
    EXPECT_EQ(*again.get("ZMHVM8"), value("u32:60"));
}

// A link planted where the new file is written is not followed: the change fails, the link's
// target and the variables stay as they were.
TEST_F(NvramFile, PlantedLinkIsNotFollowed) {
    NvramStore store(dir_);
    std::string error;
    ASSERT_TRUE(store.set("ZMHVM6", value("u8:0"), &error));
    { std::ofstream(dir_ + "/target") << "keep\n"; }
    ASSERT_EQ(symlink((dir_ + "/target").c_str(), (dir_ + "/nvram.new").c_str()), 0);
    EXPECT_FALSE(store.set("ZMHVM6", value("u8:1"), &error));
    EXPECT_NE(error, "");
    EXPECT_EQ(read("target"), "keep\n");
    EXPECT_EQ(read("nvram"), "ZMHVM6 00\n");
    EXPECT_EQ(*store.get("ZMHVM6"), value("u8:0"));
}
