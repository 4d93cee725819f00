// The reverse-mode marker files of the shared support library.
#pragma once

extern const char* const tevirev_running;  // "/opt/orud/tmp/tevirevrunning.text"
extern const char* const stop_tevirevoru;  // "/opt/orud/tmp/tevirevorustop.text"
extern const char* const stop_tevirevbmc;  // "/opt/orud/tmp/tevirevbmcstop.text"

int tevi_rev_running();
void set_tevirev_running();
int del_tevirev_running();
void stop_tevirev();
int stop_tevirevoru_found();
int stop_tevirevbmc_found();
int del_stoptevioru();
int del_stoptevibmc();
