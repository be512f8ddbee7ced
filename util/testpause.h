// A hook for the tests of the tools, which must catch a run at a chosen
// moment (a signal while the data is read, while a file is written,
// between two renames): when the environment variable MEMSHADE_TEST_PAUSE
// holds exactly the stage's name, the process stops itself there with
// SIGSTOP, and goes on when the test sends SIGCONT (after a signal of its
// choice, say).  Unset, it costs one getenv per stage.  Not for users: the
// manual pages leave it out.
//
// The stages: "read" and "cluster" (memshade-cluster, before those steps),
// "render" (memshade-render, before the map is computed), "open NAME" once
// the output NAME (as given) is open for writing, "commit" before an output
// set's renames, "renamed NAME" right after NAME's rename, signals blocked.
//
// Async-signal-safe and allocation-free (getenv, strcmp, raise), so it may
// be called where nothing may be allocated.
#pragma once

// The stage is `stage`, or with name given "stage name".
void test_pause(const char *stage, const char *name = nullptr);
