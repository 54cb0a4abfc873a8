/*
 * Checks JsonText escaping and the exact bytes EventLog writes, with string streams standing in
 * for the log and the trace. The trace must hold one JSON line per request, reply, undelivered
 * reply and event, in call order, while the log gets only Event and Note lines.
 */
#include "sim/event_log.h"

#include <gtest/gtest.h>

#include <sstream>

namespace sim {
namespace {

TEST(EventLog, JsonTextEscapesWhatJsonCannotCarry) {
  EXPECT_EQ(JsonText("RD DM6"), "\"RD DM6\"");
  EXPECT_EQ(JsonText("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(JsonText(std::string("\r\n\x01\xff", 4)), "\"\\u000d\\u000a\\u0001\\u00ff\"");
}

TEST(EventLog, TraceHoldsOneJsonLinePerRequestReplyAndEvent) {
  std::ostringstream log;
  std::ostringstream trace;
  EventLog events{log, &trace};
  // 12.3456 is rounded to 12.346 in the trace, and the next reply's CR LF is dropped.
  events.Request(12.3456, "RD DM6");
  events.Reply(12.4, std::string("00123\r\n"));
  events.Request(13, "CR");
  // An empty remark would leave out the note key; here a remark is given, so note appears beside a
  // null reply.
  events.Reply(13, std::nullopt, "line settings differ");
  events.Request(13.5, "CQ");
  events.Undelivered(13.6, "CF\r\n", "the program had gone");
  events.Event(14.5, "collision", "lift moved");
  EXPECT_EQ(trace.str(),
            "{\"t\":12.346,\"request\":\"RD DM6\"}\n"
            "{\"t\":12.400,\"reply\":\"00123\"}\n"
            "{\"t\":13.000,\"request\":\"CR\"}\n"
            "{\"t\":13.000,\"reply\":null,\"note\":\"line settings differ\"}\n"
            "{\"t\":13.500,\"request\":\"CQ\"}\n"
            "{\"t\":13.600,\"reply\":null,\"undelivered\":\"CF\",\"note\":\"the program had gone\"}\n"
            "{\"t\":14.500,\"event\":\"collision\",\"detail\":\"lift moved\"}\n");
  // Request, Reply and Undelivered never touch the log, so Event's line is the only one there.
  EXPECT_EQ(log.str(), "carousel-sim: collision: lift moved\n");
}

TEST(EventLog, AReplyNamesTheFaultsThatWentIntoIt) {
  std::ostringstream log;
  std::ostringstream trace;
  EventLog events{log, &trace};
  events.Reply(1, std::string("E1\r\n"), {}, "error+late");
  events.Reply(2, std::nullopt, {}, "silence");
  EXPECT_EQ(trace.str(),
            "{\"t\":1.000,\"reply\":\"E1\",\"fault\":\"error+late\"}\n"
            "{\"t\":2.000,\"reply\":null,\"fault\":\"silence\"}\n");
}

TEST(EventLog, WithoutTraceOnlyTheLogIsWritten) {
  std::ostringstream log;
  // A null trace pointer turns every trace record into a no-op but must not stop Note from
  // reaching the log.
  EventLog events{log, nullptr};
  events.Request(1, "CR");
  events.Reply(1, std::string("CC\r\n"));
  events.Undelivered(1, "CC\r\n", "the program had gone");
  events.Note("program attached");
  EXPECT_EQ(log.str(), "carousel-sim: program attached\n");
}

}  // namespace
}  // namespace sim
