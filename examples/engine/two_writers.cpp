// two_writers.cpp: two processes add to the same record of PEOPLE.DBF at the
// same time, 200 times each, and no addition is lost: each takes the record's
// lock, reads the record anew from the file under it, changes it and writes
// it, and lets the lock go. The locks are byte-range locks on the data file,
// the ones other dBASE programs sharing the table take; the AMOUNT tag of
// PEOPLE.CDX (made by index_seek) is kept true under the index lock each write
// takes. Without the lock both processes could read the same value and one
// addition would be lost.
//
// What it prints:
//
//   Miller before: 1250.50
//   Miller after:  1650.50 (2 processes x 200 additions of 1)
#include "engine/engine4.h"

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

constexpr int additions = 200;

// One writer: its own engine context and its own opening of the table.
static int add_to_miller()
{
    HUB4 hub;
    d4init(&hub);
    hub.lock_attempts = 11; // wait at most 10 pauses of a second for a lock held elsewhere
    DATA4* people = d4open(&hub, "PEOPLE"); // shared: hub.exclusive is 0
    if (people == nullptr) return 1;
    FIELD4* amount = d4field(people, "AMOUNT");
    for (int i = 0; i < additions; i++)
    {
        if (d4lock(people, 1) != 0) return 1; // waits while the other holds it
        if (d4go(people, 1) != 0) return 1;   // the record as the file has it now
        f4assign_double(amount, f4double(amount) + 1);
        if (d4unlock(people) != 0) return 1; // writes the changed record, then unlocks
    }
    d4close(people);
    d4init_undo(&hub);
    return 0;
}

static double miller_amount()
{
    HUB4 hub;
    d4init(&hub);
    DATA4* people = d4open(&hub, "PEOPLE");
    double value =
        people != nullptr && d4go(people, 1) == 0 ? f4double(d4field(people, "AMOUNT")) : -1;
    d4init_undo(&hub);
    return value;
}

int main()
{
    std::printf("Miller before: %.2f\n", miller_amount());
    std::fflush(stdout); // the child must not print the parent's buffered text again

    pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) _exit(add_to_miller());
    int mine = add_to_miller();
    int status = 0;
    waitpid(child, &status, 0);
    if (mine != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;

    std::printf("Miller after:  %.2f (2 processes x %d additions of 1)\n", miller_amount(),
                additions);
    return 0;
}
