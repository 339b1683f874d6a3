#pragma once
// The program's life: start-up in its fixed order, the frame loop, the exit
// handler, and the wiring of the seams through which the rooms below reach
// the ones above. Main thread only. main() is app_main(); tests drive the
// pieces.

int app_main(int argc, char** argv);
// Everything before the frame loop: returns an exit status when the program is
// to end now (usage printed, start-up or connection failed), -1 to run.
int app_start(int argc, char** argv);

// Start-up of every subsystem once the window and its context exist.
void main_init();
// Registered as an exit handler right after main_init.
void main_deinit();

// One frame of the loop (measure, simulate, draw, sound, hand-over, swap,
// events, limiter).
void main_frame();
