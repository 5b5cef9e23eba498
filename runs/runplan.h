#pragma once

#include "request.h"

#include <chrono>
#include <optional>

// How a run goes through its script: the same for every port of a
// q7265-send run and for the window's Repeat. The script's lines come from
// each port's own source.
struct RunPlan {
    int rounds = 1;  // 0: as many as the duration allows, or until stopped
    std::optional<std::chrono::milliseconds> duration;
    std::chrono::milliseconds interval{0};  // least time between two requests' starts
    bool stopOnFail = false;
    bool marginalFails = false;             // a marginal value fails its request
    std::chrono::milliseconds waitPort{0};  // how long a port that does not open yet is tried again
    RequestForm requestForm = RequestForm::Outside;  // how the script's requests are written

    bool operator==(const RunPlan &) const = default;
};
