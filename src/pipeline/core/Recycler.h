#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

// Owned objects kept for reuse between the threads of the scan pipeline: one side takes an
// object (null when none is kept, and it makes a new one), the other gives it back once it
// is done with it. A reused block's memory is resident and warm; a fresh one is faulted in
// and zero-filled page by page first, which costs more than the work done on it. At most
// `limit` objects are kept; any more given back are deleted.
template <class T>
class CRecycler {
public:
    explicit CRecycler(std::size_t limit) : m_limit(limit) {}
    CRecycler(const CRecycler&) = delete;
    CRecycler& operator=(const CRecycler&) = delete;

    std::unique_ptr<T> Take()
    {
        std::lock_guard lock(m_mutex);
        if (m_kept.empty())
            return nullptr;
        std::unique_ptr<T> object = std::move(m_kept.back());
        m_kept.pop_back();
        return object;
    }

    void Give(std::unique_ptr<T> object)
    {
        if (!object)
            return;
        std::lock_guard lock(m_mutex);
        if (m_kept.size() < m_limit)
            m_kept.push_back(std::move(object));
    }

    // Deletes every object kept.
    void Clear()
    {
        std::vector<std::unique_ptr<T>> gone;
        std::lock_guard lock(m_mutex);
        gone.swap(m_kept);
    }

    std::size_t Kept() const
    {
        std::lock_guard lock(m_mutex);
        return m_kept.size();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<T>> m_kept;
    std::size_t m_limit;
};
