// A random number seeded from the clock: the models make unique names of work
// files and document identifiers with it.
#pragma once

// Waits for the millisecond tick to change, seeds the C random generator from
// the new tick count and the system time, and answers its first number.
int RandomSeedFromClock();
