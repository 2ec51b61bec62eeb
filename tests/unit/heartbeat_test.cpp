// The heartbeat that finds a hung page without the user's input, as a table of tick and answer
// sequences: each event, and what the backend is to do after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/heartbeat.hpp"

namespace {

namespace heartbeat = shell::heartbeat;
using heartbeat::Step;

struct Event {
    enum Kind { tick, idle_tick, answer, forget } kind;
    std::uint64_t beat = 0;    // for answer: the number answered
    Step expect = Step::none;  // for the ticks
};

Event tick(Step expect = Step::none) { return {Event::tick, 0, expect}; }
// A tick with no page of the server shown, or one whose script we hold (a dialog, a navigation).
Event idle_tick() { return {Event::idle_tick}; }
Event answer(std::uint64_t beat) { return {Event::answer, beat}; }
Event forget() { return {Event::forget}; }

// Ticks that send nothing while a beat waits: one fewer than the bound.
std::vector<Event> waiting_ticks() { return std::vector<Event>(heartbeat::unanswered_ticks - 1, tick()); }

struct Case {
    const char* name;
    std::vector<Event> events;
};

std::vector<Case> cases() {
    auto join = [](std::initializer_list<std::vector<Event>> parts) {
        std::vector<Event> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    return {
        {"AnsweredBeatsGoOn", {tick(Step::send), answer(0), tick(Step::send), answer(1), tick(Step::send), answer(2)}},
        // One beat at a time: a slow answer is waited for, not piled on.
        {"SlowAnswerIsWaitedFor", join({{tick(Step::send)}, waiting_ticks(), {answer(0), tick(Step::send)}})},
        {"UnansweredIsHung", join({{tick(Step::send)}, waiting_ticks(), {tick(Step::hung), tick(Step::send)}})},
        // An answer that comes after the hang was found, or to a forgotten beat, counts for nothing.
        {"LateAnswerCountsForNothing", join({{tick(Step::send)},
                                             waiting_ticks(),
                                             {tick(Step::hung), tick(Step::send), answer(0)},
                                             waiting_ticks(),
                                             {tick(Step::hung)}})},
        {"NoPageNoBeat", {idle_tick(), idle_tick(), tick(Step::send)}},
        // A dialog the page waits on holds its script: the wait starts again after it.
        {"HeldScriptStartsTheWaitAgain",
         join(
             {{tick(Step::send), tick(), tick(), idle_tick(), tick(Step::send)}, waiting_ticks(), {tick(Step::hung)}})},
        {"NewDocumentStartsTheWaitAgain",
         join({{tick(Step::send), tick(), tick(), forget(), answer(0), tick(Step::send)},
               waiting_ticks(),
               {answer(1), tick(Step::send)}})},
    };
}

class Heartbeat : public ::testing::TestWithParam<Case> {};

TEST_P(Heartbeat, SaysWhatToDo) {
    heartbeat::State state;
    int index = 0;
    for (const auto& event : GetParam().events) {
        SCOPED_TRACE("event " + std::to_string(index++));
        switch (event.kind) {
            case Event::tick: EXPECT_EQ(heartbeat::tick(state, true), event.expect); break;
            case Event::idle_tick: EXPECT_EQ(heartbeat::tick(state, false), Step::none); break;
            case Event::answer: heartbeat::answered(state, event.beat); break;
            case Event::forget: heartbeat::forget(state); break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, Heartbeat, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
