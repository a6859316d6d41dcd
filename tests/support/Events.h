// Records the engine's progress events for the tests.
#pragma once

#include "archive/SelfExtractor.h"

#include <ostream>
#include <string>
#include <vector>

namespace sfxtest {

struct Event {
    int code;
    std::string name;  // entry name for start and done events
    int percent;       // for progress events
    bool operator==(const Event& other) const
    {
        return code == other.code && name == other.name && percent == other.percent;
    }
};

// How a failed comparison shows an event.
inline void PrintTo(const Event& e, std::ostream* os)
{
    *os << "{" << e.code << (e.name.empty() ? "" : " ") << e.name;
    if (e.code == SFX_EVT_PROGRESS) *os << " " << e.percent << "%";
    *os << "}";
}

inline Event Start(const std::string& name) { return {SFX_EVT_FILE_START, name, 0}; }
inline Event Done(const std::string& name) { return {SFX_EVT_FILE_DONE, name, 0}; }
inline Event Progress(int percent) { return {SFX_EVT_PROGRESS, "", percent}; }

struct EventLog {
    std::vector<Event> events;

    static int Callback(int code, void* data, void* user)
    {
        auto* log = static_cast<EventLog*>(user);
        if (code == SFX_EVT_PROGRESS)
            log->events.push_back(Progress(*static_cast<int*>(data)));
        else
            log->events.push_back({code, static_cast<CArchiveEntry*>(data)->m_strName, 0});
        return 0;
    }

    std::vector<Event> Without(int code) const
    {
        std::vector<Event> kept;
        for (const Event& e : events)
            if (e.code != code) kept.push_back(e);
        return kept;
    }
};

}  // namespace sfxtest
