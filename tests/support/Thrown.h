#pragma once

// What an action throws, for the cases where the code under test must refuse it.

#include "platform/Error.h"

#include <functional>

// The Error that the action throws; one numbered 0, without a text, when it throws none.
inline Error failureOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const Error &error) {
        return error;
    }
    return Error(0, QString(), QString());
}

// The number of the Error that the action throws; 0 when it throws none.
inline long errorOf(const std::function<void()> &action)
{
    return failureOf(action).number();
}
