#pragma once
// How the program's threads share a busy core with threads that work in long runs.
//
// The kernel lets a running thread finish its turn (about 3 ms) before one that wakes takes its
// core, unless the woken one asks for shorter turns. A frame drawn in software keeps every core
// busy for several milliseconds, so a reply that arrived, or a key press, would wait that long to
// be read. The program's threads ask for short turns; the rasteriser's keep the usual long ones.
#include <sys/types.h>

#include <chrono>
#include <optional>

namespace tavek::platform {

// The turn the program's threads ask for: the shortest the kernel grants.
inline constexpr std::chrono::microseconds kShortTurn{100};

// The calling thread, and every thread it starts from now on, takes short turns. Called first
// thing in main, while the process has one thread. Does nothing where the kernel has no such
// setting; a policy or priority set from outside (`nice`, `chrt`) is kept.
void preferShortTurns();

// The calling thread takes the usual long turns again, keeping its policy and niceness. Raw system
// calls only, so that a child calls it between fork and exec: a started program must not inherit
// the short turns, which suit only this program's threads.
void takeUsualTurns() noexcept;

// Thread `thread` of this process runs at niceness `nice` or lower priority (never higher than it
// has) and takes the usual long turns: it gives way to the program's other threads. False when it
// could not be changed (the thread ended, say).
bool giveWay(pid_t thread, int nice);

// The turn `thread` asks for, where the kernel tells it (nothing otherwise).
std::optional<std::chrono::nanoseconds> turnOf(pid_t thread);

}  // namespace tavek::platform
