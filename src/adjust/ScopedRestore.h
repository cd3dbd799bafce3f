#pragma once

#include <utility>

// Runs its action when the scope ends, also when an exception leaves it: the adjustments put
// back the record fields they change for one step.
template <class F>
class CScopedRestore {
public:
    explicit CScopedRestore(F action) : m_action(std::move(action)) {}
    ~CScopedRestore() { m_action(); }
    CScopedRestore(const CScopedRestore&) = delete;
    CScopedRestore& operator=(const CScopedRestore&) = delete;

private:
    F m_action;
};
