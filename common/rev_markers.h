// The reverse-mode marker files of the shared support library.
#pragma once

extern const char* const tevirev_running;  // "/opt/orud/tmp/tevirevrunning.text"
extern const char* const stop_tevirevoru;  // "/opt/orud/tmp/tevirevorustop.text"
extern const char* const stop_tevirevbmc;  // "/opt/orud/tmp/tevirevbmcstop.text"

// Like touch(1) on a marker file: creates it or updates its time stamps, never through a link
// planted at its path. 0, or -1 when it cannot be created.
int touch_marker(const char* marker);

int tevi_rev_running();
// The same answer for a caller that asks on every pass of its loop (the agent): the marker is
// looked at again only when an entry of its directory came or went since the last call.
int tevi_rev_running_watched();
// The watch's descriptor, readable when an entry of the marker's directory came or went (a
// call of tevi_rev_running_watched() reads it); -1 until the first call or without inotify.
// It stays open as long as the process runs.
int tevi_rev_watch_fd();
// True while the directory is watched: until the descriptor is readable, the last answer holds.
bool tevi_rev_watching();
void set_tevirev_running();
int del_tevirev_running();
void stop_tevirev();
int stop_tevirevoru_found();
int stop_tevirevbmc_found();
int del_stoptevioru();
int del_stoptevibmc();
