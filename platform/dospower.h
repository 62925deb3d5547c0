// dospower.h: the power-cut simulation behind dos4power_cut_set (dosfile.h),
// inside platform/ only. dosfile.cpp calls these around every write, change
// of size and commit; while no cut is armed each is one test of a flag.
#pragma once

#include <cstdint>
#include <sys/types.h>

// Before `count` bytes of `data` go to `fd` at `pos`: remembers what they
// replace (while armed) or, at the chosen write, cuts the power: the program
// ends inside this call.
void power4before_write(int fd, off_t pos, const char* data, size_t count);
// Before `fd` is cut or grown to `len`.
void power4before_size(int fd, off_t len);
// After `fd` was committed to disk (fsync): its changes so far survive a cut.
void power4committed(int fd);
// While a cut is armed the simulation stands for the disk: a commit is only
// noted (power4committed), with no fsync, so crash tests run at memory speed.
bool power4armed();
