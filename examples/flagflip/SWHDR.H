/* SWHDR.H: compile-time switches of the Vandrel library.

   A switch is on when its #define line is live, off when the line is
   commented out. Use FLAGFLIP to turn switches on and off, for example
   FLAGFLIP /b ON E4DEBUG OFF S4OFF_MEMO
*/
#ifndef SWHDR_INC
#define SWHDR_INC

#define S4VERSION 6001

/* index format: choose one */
#define S4FOX
/* #define S4CLIPPER */

/* operating environment */
/* #define S4WINDOWS */
#define S4CONSOLE
// #define S4WINSOCK

/* leave parts of the library out */
#define S4OFF_MEMO     /* no memo fields */
/* #define S4OFF_INDEX */
/* #define S4OFF_WRITE */

/* error handling */
/* #define E4DEBUG */
#define E4PARM_HIGH
/* #define E4PAUSE */

#endif /* SWHDR_INC */
