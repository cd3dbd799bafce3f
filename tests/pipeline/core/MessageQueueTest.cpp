// The message queue between the pipeline's threads: order, ownership, the buffer helpers.
#include "cdb/CDB_Read.h"
#include "cdb/MessageLong.h"
#include "link/CmdError.h"
#include "pipeline/core/ControlMessages.h"
#include "pipeline/core/MessageImage.h"
#include "pipeline/core/MessageQueue.h"
#include "pipeline/core/MessageString.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// A message that notes its deletion by name.
struct NotedMessage : CMessage {
    // The list is held by reference and written from the destructor, so it must outlive the
    // message and the queue that may still own it. The tests therefore declare the vector before
    // the queue.
    NotedMessage(int kind, std::string name, std::vector<std::string>& deleted)
        : kind(kind), name(std::move(name)), deleted(deleted)
    {
    }
    // The name is copied into the list before the members are destroyed. Nothing guards the list,
    // so these messages suit tests that delete them on a single thread.
    ~NotedMessage() override { deleted.push_back(name); }
    int GetKind() const override { return kind; }
    int kind;
    std::string name;
    std::vector<std::string>& deleted;
};

// Taking a vector lets a test write the payload as a braced list. An empty list is allowed and
// gives a buffer message with no bytes.
std::unique_ptr<CMsgBuffer> Buffer(std::vector<std::uint8_t> bytes)
{
    return std::make_unique<CMsgBuffer>(bytes.data(), bytes.size());
}

TEST(MessageKinds, EveryClassAnswersItsKind)
{
    // The entries own their messages and cannot be copied, hence the loop by const reference. Two
    // classes answer 5, so a kind alone does not tell which class a message has.
    const struct {
        std::unique_ptr<CMessage> message;
        int kind;
    } cases[] = {
        {std::make_unique<CMessageStart>(), 0},
        {std::make_unique<CMessageEnd>(), 1},
        {std::make_unique<CMessageLong>(2, 300), 2},
        {std::make_unique<CCmdError>("x"), 4},
        {std::make_unique<CMsgBuffer>(3), 5},
        {std::make_unique<CCDB_Read>(), 5},
        {std::make_unique<CMessageImage>(), 7},
        {std::make_unique<CMessagePageStart>(), 8},
        {std::make_unique<CMessagePageEnd>(), 9},
        {std::make_unique<CMessageString>(56, "t"), 11},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.message->GetKind(), c.kind);
    }
}

TEST(MessageQueue, DeliversInPostingOrderNullsIncludedAndAnEmptyQueueGivesNullWithoutWaiting)
{
    CMessageQueue q;
    // The argument false asks not to wait. With true this line would block for good, because no
    // other thread posts here.
    EXPECT_EQ(q.Get(false), nullptr);
    q.Post(std::make_unique<CMessageLong>(2, 600));
    q.Post(nullptr);
    q.Post(std::make_unique<CMessageEnd>());
    auto first = MessageCast<CMessageLong>(q.Get(false));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetId(), 2);
    EXPECT_EQ(first->GetValue(), 600);
    // A null entry still counts as content. A caller that must tell a posted null from an empty
    // queue needs IsEmpty, since Get(false) gives null for both.
    EXPECT_FALSE(q.IsEmpty());
    EXPECT_EQ(q.Get(true), nullptr);  // the posted null, delivered as such
    auto last = q.Get(true);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetKind(), CMessageEnd::kKind);
    EXPECT_TRUE(q.IsEmpty());
    EXPECT_EQ(q.Get(false), nullptr);
}

TEST(MessageQueue, AWaitingGetReturnsWhatAnotherThreadPosts)
{
    CMessageQueue q;
    std::vector<int> got;
    // The consumer alone writes the vector and the test reads it after the join, so it needs no
    // mutex of its own.
    std::thread consumer([&] {
        for (;;) {
            // The cast takes over the message and gives null for another class. That makes the
            // closing CMessageEnd end the loop without a separate check of its kind.
            auto m = MessageCast<CMessageLong>(q.Get(true));
            if (!m) {
                return;
            }
            got.push_back(m->GetValue());
        }
    });
    for (int i = 0; i < 200; ++i) {
        q.Post(std::make_unique<CMessageLong>(1, i));
    }
    q.Post(std::make_unique<CMessageEnd>());  // not a CMessageLong: the consumer ends
    consumer.join();
    // This has to stop the test on a wrong count, as the loop below indexes 200 entries.
    ASSERT_EQ(got.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(got[static_cast<std::size_t>(i)], i);
    }
}

TEST(MessageQueue, AWaitEndsWhenItsStopFlagIsSetWithoutTakingAnything)
{
    CMessageQueue q;
    std::atomic<bool> stop{false};
    // Starting from a real message makes the null seen after the join proof that GetUnless
    // returned and its result was assigned.
    std::unique_ptr<CMessage> got = std::make_unique<CMessageStart>();
    std::thread waiter([&] { got = q.GetUnless(stop); });
    // The flag is set before the wake. In the other order a waiter could wake, still read false
    // and go back to waiting with no second wake to come. If the thread has not reached its wait
    // yet, it finds the flag set when it gets there.
    stop = true;
    q.WakeWaiters();
    waiter.join();
    EXPECT_EQ(got, nullptr);
    // A message already there is taken even when the flag is set.
    q.Post(std::make_unique<CMessageEnd>());
    // The flag is still true from above, so this call shows that a waiting message takes
    // precedence over the stop.
    auto m = q.GetUnless(stop);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetKind(), CMessageEnd::kKind);
}

TEST(MessageQueue, FlushWaitForKindAndDestructionDeleteWhatTheyTake)
{
    std::vector<std::string> deleted;
    {
        // The inner scope ends the queue's life while the list is still there to record what its
        // destructor deletes.
        CMessageQueue q;
        q.Post(std::make_unique<NotedMessage>(5, "a", deleted));
        q.Post(std::make_unique<NotedMessage>(9, "b", deleted));
        q.Post(std::make_unique<NotedMessage>(1, "c", deleted));
        q.Post(std::make_unique<NotedMessage>(9, "d", deleted));
        // The kinds in the queue are 5, 9, 1, 9. The wait discards the 5, stops at the first 9 and
        // leaves the 1 and the second 9 for Flush.
        q.WaitForKind(9);
        // The message waited for is deleted too; the one after it stays.
        EXPECT_EQ(deleted, (std::vector<std::string>{"a", "b"}));
        q.Flush();
        EXPECT_EQ(deleted, (std::vector<std::string>{"a", "b", "c", "d"}));
        EXPECT_TRUE(q.IsEmpty());
        q.Post(std::make_unique<NotedMessage>(2, "e", deleted));
    }
    EXPECT_EQ(deleted.back(), "e");  // the queue owns what is left in it
}

TEST(MessageQueue, BufferBytesCountOnlyByteArrayMessagesNotErrorsNorImages)
{
    CMessageQueue q;
    q.Post(Buffer({1, 2, 3}));
    q.Post(std::make_unique<CCmdError>("not bytes"));  // a byte array too, but of kind 4
    q.Post(std::make_unique<CMessageLong>(8, 8));
    q.Post(std::make_unique<CCDB_Read>());            // a command block: ten bytes of kind 5
    q.Post(nullptr);
    auto image = std::make_unique<CMessageImage>();
    // Creating the image first makes sure the count meets a properly set up image and not one
    // whose setup failed.
    ASSERT_TRUE(image->Create(4, 4, 2, 8, 1, 1));
    q.Post(std::move(image));
    // Three bytes from the buffer and ten from the command block make 13. The error, the long, the
    // null and the image add nothing.
    EXPECT_EQ(q.GetBufferBytes(), 13u);
    EXPECT_FALSE(q.IsEmpty());  // counting takes nothing
}

TEST(MessageQueue, ConcatenationJoinsTheBuffersInOrderAndDeletesEverythingItTakes)
{
    CMessageQueue q;
    q.Post(std::make_unique<CMessageLong>(1, 1));
    q.Post(Buffer({1, 2}));
    q.Post(nullptr);
    q.Post(std::make_unique<CCmdError>("between"));
    q.Post(Buffer({}));
    q.Post(Buffer({3, 4, 5}));
    q.Post(std::make_unique<CMessageEnd>());  // after the last buffer: not taken
    CByteArray all;
    // Six entries go, from the long up to the buffer with 3, 4, 5. The null, the error and the
    // empty buffer between them neither end the gathering nor add bytes.
    EXPECT_EQ(q.ConcatenateBuffers(all), 1);
    EXPECT_EQ(all.Bytes(), (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    auto rest = q.Get(false);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->GetKind(), CMessageEnd::kKind);
    EXPECT_TRUE(q.IsEmpty());

    // Nothing to gather: no wait, an empty array.
    all.SetSize(7);
    q.Post(std::make_unique<CMessageEnd>());
    // The result is 1 here as well, so it does not tell whether a buffer was found; the array's
    // size does.
    EXPECT_EQ(q.ConcatenateBuffers(all), 1);
    EXPECT_TRUE(all.IsEmpty());
    EXPECT_FALSE(q.IsEmpty());
}

TEST(MessageQueue, CopyBuffersCopiesTheSmallerOfWhatCameAndTheRoom)
{
    // Five bytes arrive in two buffers. Room for 2 cuts inside the first buffer, room for 5 fits
    // exactly, and room for 6 leaves the last byte as it was.
    const struct {
        std::size_t room;
        std::vector<std::uint8_t> expected;
    } cases[] = {
        {2, {1, 2, 0xEE, 0xEE, 0xEE, 0xEE}},
        {5, {1, 2, 3, 4, 5, 0xEE}},
        {6, {1, 2, 3, 4, 5, 0xEE}},
        {0, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.room);
        CMessageQueue q;
        q.Post(Buffer({1, 2, 3}));
        q.Post(Buffer({4, 5}));
        // The output is always six bytes long, whatever room is announced, so a write past the
        // room shows up as a lost 0xEE.
        std::vector<std::uint8_t> out(6, 0xEE);
        EXPECT_EQ(q.CopyBuffers(out.data(), c.room), 1);
        EXPECT_EQ(out, c.expected);
        // What did not fit is dropped, not kept for a next call: even with room 0 both buffers are
        // taken.
        EXPECT_TRUE(q.IsEmpty());
    }
}

TEST(MessageQueue, PostStringPostsAStatusText)
{
    CMessageQueue q;
    q.PostString("Scanning...");
    auto m = MessageCast<CMessageString>(q.Get(false));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetId(), 56);
    EXPECT_EQ(m->GetText(), "Scanning...");
}

TEST(MessageCast, AMessageOfAnotherClassIsDeletedAndGivesNull)
{
    std::vector<std::string> deleted;
    std::unique_ptr<CMessage> m = std::make_unique<NotedMessage>(5, "x", deleted);
    // The message answers 5, the same kind as CMsgBuffer, yet the cast refuses it. The class
    // decides, not the number from GetKind.
    EXPECT_EQ(MessageCast<CMsgBuffer>(std::move(m)), nullptr);
    EXPECT_EQ(deleted, std::vector<std::string>{"x"});
    // Through the CMessage base of a class with another first base.
    std::unique_ptr<CMessage> e = std::make_unique<CCmdError>("text");
    // The CMessage part need not lie at the start of such an object, so the cast has to adjust the
    // address. Using the result below would go wrong with an unadjusted pointer.
    auto error = MessageCast<CCmdError>(std::move(e));
    ASSERT_NE(error, nullptr);
    // The text given to the constructor is not the extra text, which stays empty.
    EXPECT_EQ(error->GetExtraText(), "");
}

} // namespace
