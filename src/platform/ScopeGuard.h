#pragma once

// Undo blocks as objects: ScopeExit runs its function whenever the scope is left, ScopeFail only
// when an exception leaves it. They take the place of try / catch (undo) / rethrow. An undo that
// fails itself is dropped: the failure that left the scope is the one the caller hears of.

#include <exception>
#include <utility>

template <typename Undo> class ScopeExit
{
public:
    explicit ScopeExit(Undo undo)
        : m_undo(std::move(undo))
    { }
    ~ScopeExit()
    {
        try {
            m_undo();
        } catch (...) { }
    }
    ScopeExit(const ScopeExit &) = delete;
    ScopeExit &operator=(const ScopeExit &) = delete;

private:
    Undo m_undo;
};

template <typename Undo> class ScopeFail
{
public:
    explicit ScopeFail(Undo undo)
        : m_undo(std::move(undo))
        , m_exceptions(std::uncaught_exceptions())
    { }
    ~ScopeFail()
    {
        if (std::uncaught_exceptions() <= m_exceptions)
            return;
        try {
            m_undo();
        } catch (...) { }
    }
    ScopeFail(const ScopeFail &) = delete;
    ScopeFail &operator=(const ScopeFail &) = delete;

private:
    Undo m_undo;
    int m_exceptions;
};
