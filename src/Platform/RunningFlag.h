#pragma once
// The running flag, the first word of the state block: every thread's loop
// polls it and returns once the window thread has cleared it.
bool systemIsRunning();
