// The C++ standard that the framework's headers are written in, checked
// before anything else of theirs. Every installed header includes this one
// first, so that a program compiled below C++20 gets, from the first
// framework header it includes and once, an error that names the standard
// it needs, ahead of any error that the headers' C++20 code then causes.
#pragma once

// Internal to the framework, not its API: installed only because every installed header includes it.

#if __cplusplus < 202002L
#error "the velk framework needs C++20 or later: compile with -std=c++20"
#endif
