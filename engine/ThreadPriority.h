// Priority of conversion worker threads, from idle to time-critical with normal in the middle.
#pragma once

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// Applies the priority to the calling thread: idle uses the idle scheduling class, the others a
// per-thread niceness. Raising above normal needs privileges; a refusal is ignored.
void ApplyThreadPriority(TThreadPriority priority);

// Makes the calling thread `steps` nicer than it is, up to the nicest level; threads it starts
// afterwards inherit that. A thread in the idle class stays as it is.
void LowerThreadPriority(int steps);
