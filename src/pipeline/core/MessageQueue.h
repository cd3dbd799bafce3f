#pragma once

#include "cdb/Message.h"
#include "platform/ByteArray.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

// A first-in first-out queue of owned messages between threads, with one consumer. A null
// message may be posted and is delivered as such. A waiting Get sleeps on a condition
// variable and wakes when a message is posted. Destroying the queue deletes what is left.
class CMessageQueue {
public:
    CMessageQueue() = default;
    ~CMessageQueue() = default;
    CMessageQueue(const CMessageQueue&) = delete;
    CMessageQueue& operator=(const CMessageQueue&) = delete;

    void Post(std::unique_ptr<CMessage> message);
    // The head of the queue. Without waiting, null when the queue is empty; with waiting,
    // blocks until there is a message.
    std::unique_ptr<CMessage> Get(bool wait);
    // Waits for a message until `stop` is set; null when it stopped first (then nothing was
    // taken). Whoever sets `stop` calls WakeWaiters, so the wait sees it.
    std::unique_ptr<CMessage> GetUnless(const std::atomic<bool>& stop);
    // Makes waiting GetUnless calls look at their stop flag again.
    void WakeWaiters();

    // Deletes every message now in the queue.
    void Flush();
    // Takes messages, waiting, until one of the kind came; all of them are deleted, that one too.
    void WaitForKind(int kind);
    // The bytes of the byte-array messages (kind 5) now in the queue.
    std::size_t GetBufferBytes() const;
    // Sizes `bytes` to GetBufferBytes and fills it with the data of the queue's byte-array
    // messages in order, waiting for messages until that many bytes came; every message
    // taken on the way, of any kind, is deleted. Returns 1.
    int ConcatenateBuffers(CByteArray& bytes);
    // As ConcatenateBuffers, into `destination`: the smaller of the bytes gathered and
    // `length` are copied. Returns 1.
    int CopyBuffers(std::uint8_t* destination, std::size_t length);
    // Posts a CMessageString with the status identifier (56) and the text.
    void PostString(const std::string& text);

    bool IsEmpty() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::unique_ptr<CMessage>> m_list;
};

// The message as its own class, when it is one; otherwise null and the message is deleted.
template <class T>
std::unique_ptr<T> MessageCast(std::unique_ptr<CMessage> message)
{
    if (auto* p = dynamic_cast<T*>(message.get())) {
        message.release();
        return std::unique_ptr<T>(p);
    }
    return nullptr;
}
