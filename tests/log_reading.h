// End-to-end support: reading a session's service log as the tests check it.
#pragma once

#include <string>
#include <vector>

#include "servicelog/json_line.h"

namespace e2e {

/// The one ".jsonl" file in `folder`, with `folder` in front; "" while
/// there is none or more than one.
std::string OnlyLogFile(const std::string& folder);

/// The lines of a log; a test fails on any line that is not whole.
std::vector<servicelog::JsonObject> LogLines(const std::string& file);

/// A field of a line: "" or -1 when it is missing.
std::string Text(const servicelog::JsonObject& line, const char* name);
double Number(const servicelog::JsonObject& line, const char* name);

/// The details of the lines of one event, in order.
std::vector<std::string> Events(const std::vector<servicelog::JsonObject>& lines, const char* event);

/// The frames the log says were sent: each request once per attempt.
std::vector<std::string> FramesOf(const std::vector<servicelog::JsonObject>& lines);

/// The requests with each run of repeats (a request asked again) made one.
std::vector<std::string> RunsOf(std::vector<std::string> requests);

/// Whether the frames the log says were sent are the ones a simulator on a
/// pseudo-terminal received: the same, in order, except that an attempt the
/// log names as not answered may be missing (a purge on a loaded machine drops
/// a request the simulator had not read yet). "" when they agree, else both.
std::string FramesDisagree(const std::vector<servicelog::JsonObject>& lines,
                           const std::vector<std::string>& received);

/// The faults a loaded machine causes against a simulator that puts in none:
/// a reply read too late, cut short or not at all (a write's answer cut short
/// is a damaged write answer).
const std::vector<std::string>& FaultKindsOfALoadedMachine();

/// A regular expression for the report's Faults line of a session against a
/// simulator that puts in no faults: "clean", or only what a loaded machine
/// causes on a 55 ms read (a reply read too late, cut short or not at all).
std::string FaultsOfALoadedMachine();

}  // namespace e2e
