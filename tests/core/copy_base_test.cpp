// A sync tool's conflict copy merged on the version it started from: a table of orders in which the
// file's own changes and the copies arrive, each played on a window that keeps the texts it saw, and the
// file that results; the copy never undoes what the file changed, and where its start is unknown every
// difference is asked.
#include "core/copy_base.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace sealkeep {
namespace {

std::string rec(const char* user, const char* password, const char* port = "")
{
    return std::string("customer=Team;group=web;server=h1;service=ssh;serviceplus=") + port + ";user=" + user +
           ";password=" + password + "\n";
}

// The common version V and what each machine did to it.
const std::string V = rec("alice", "a1") + rec("bob", "b1") + rec("carol", "c1");
const std::string V_ALICE_DAVE = rec("alice", "a2") + rec("bob", "b1") + rec("carol", "c1") + rec("dave", "d1");
const std::string V_BOB = rec("alice", "a1") + rec("bob", "b2") + rec("carol", "c1");
const std::string V_CAROL = rec("alice", "a1") + rec("bob", "b1") + rec("carol", "c2");
const std::string V_NO_ALICE = rec("bob", "b1") + rec("carol", "c1");
const std::string V_PORT = V + rec("bob", "p2", "2222");
const std::string OLDER = rec("alice", "a0") + rec("bob", "b1") + rec("carol", "c1");

// What happens, in order: the window loads a text (with the file's backup, if any), follows the file to
// a new text, or merges a copy in and saves the result.
struct Step {
    enum Kind { Load, Follow, Copy } kind;
    std::string text;
    std::string backup = {};   // Load: the backup's text, empty: none
    std::size_t conflicts = 0; // Copy: how many are put to the user, each answered by `answer`
    MergeSide answer = MergeSide::Ours;
    bool landed = false; // Copy: it came while the window stood on the file as it is now
};

// The window as far as copies go: the file now, the earlier texts it saw, the backup beside the file.
struct Window {
    std::string file;
    EarlierTexts earlier;
    std::string backup;

    std::vector<std::string_view> versions() const
    {
        std::vector<std::string_view> all{file};
        for (const auto& text : earlier)
            all.push_back(text->view());
        if (!backup.empty())
            all.push_back(backup);
        return all;
    }
    void now(const std::string& text)
    {
        remember_earlier_text(earlier, file);
        file = text;
    }
};

struct OrderCase {
    const char* name;
    std::vector<Step> steps;
    std::string file; // at the end
};

TEST(ConflictCopyMerge, EachCopyAddsItsChangeAndTheFilesStay)
{
    const OrderCase cases[] = {
        {"file first: the window followed the file, then the copy",
         {{Step::Load, V}, {Step::Follow, V_ALICE_DAVE}, {Step::Copy, V_BOB}},
         rec("alice", "a2") + rec("bob", "b2") + rec("carol", "c1") + rec("dave", "d1")},
        {"file first, the window opened it after the change: the backup knows V",
         {{Step::Load, V_ALICE_DAVE, V}, {Step::Copy, V_BOB}},
         rec("alice", "a2") + rec("bob", "b2") + rec("carol", "c1") + rec("dave", "d1")},
        {"copy first: the file is still V, known as V by its backup's change",
         {{Step::Load, V, OLDER}, {Step::Copy, V_BOB}},
         V_BOB},
        {"copy first: the copy came while the window showed V, nothing older known",
         {{Step::Load, V}, {Step::Copy, V_BOB, {}, 0, MergeSide::Ours, true}},
         V_BOB},
        {"three copies of V in a row: none undoes the one before",
         {{Step::Load, V},
          {Step::Follow, V_ALICE_DAVE},
          {Step::Copy, V_BOB},
          {Step::Copy, V_CAROL},
          {Step::Copy, V_PORT}},
         rec("alice", "a2") + rec("bob", "b2") + rec("carol", "c2") + rec("dave", "d1") + rec("bob", "p2", "2222")},
        {"a copy that deletes an account, after the file changed another",
         {{Step::Load, V}, {Step::Follow, V_BOB}, {Step::Copy, V_NO_ALICE}},
         rec("bob", "b2") + rec("carol", "c1")},
        {"a copy of a version the window followed past: started from the newest it shares",
         {{Step::Load, V},
          {Step::Follow, V_BOB},
          {Step::Follow, V_BOB + rec("dave", "d1")},
          {Step::Copy, rec("alice", "a2") + rec("bob", "b2") + rec("carol", "c1")}},
         rec("alice", "a2") + rec("bob", "b2") + rec("carol", "c1") + rec("dave", "d1")},
        {"a copy that is an old version itself brings nothing",
         {{Step::Load, V}, {Step::Follow, V_ALICE_DAVE}, {Step::Copy, V}},
         V_ALICE_DAVE},
        // Nothing tells where the copy started: alice, bob and dave differ, and each is asked. Kept as
        // the file has them here; taken from the copy in the next row.
        {"no earlier version known: every difference asked, the file's kept",
         {{Step::Load, V_ALICE_DAVE}, {Step::Copy, V_BOB, {}, 3, MergeSide::Ours}},
         V_ALICE_DAVE},
        {"no earlier version known: every difference asked, the copy's taken",
         {{Step::Load, V_ALICE_DAVE}, {Step::Copy, V_BOB, {}, 3, MergeSide::Theirs}},
         V_BOB},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        Window window;
        for (const Step& step : c.steps) {
            if (step.kind == Step::Load) {
                window = Window{step.text, {}, step.backup};
                continue;
            }
            if (step.kind == Step::Follow) {
                window.now(step.text);
                continue;
            }
            SecretBuffer made_base;
            const MergePlan plan = plan_copy_merge(window.versions(), window.file, step.text, step.landed, made_base);
            ASSERT_EQ(plan.conflicts().size(), step.conflicts);
            const SecretBuffer merged = plan.text(std::vector<MergeSide>(step.conflicts, step.answer));
            window.now(std::string(merged.view()));
        }
        EXPECT_EQ(window.file, c.file);
    }
}

// The backup or a followed version can hold the file as it is now; the versions given are then alike,
// and the file now alone, however often named, tells nothing of where a copy that lay there started.
TEST(ConflictCopyMerge, TheFileNowAloneIsTheBaseOnlyOfACopyThatCameOnIt)
{
    EXPECT_EQ(copy_base({V_ALICE_DAVE}, V_BOB, false), std::nullopt);
    EXPECT_EQ(copy_base({V_ALICE_DAVE, V_ALICE_DAVE}, V_BOB, false), std::nullopt);
    EXPECT_EQ(copy_base({V_ALICE_DAVE}, V_BOB, true), std::optional<std::size_t>(0));
    EXPECT_EQ(copy_base({V_ALICE_DAVE, V}, V_BOB, false), std::optional<std::size_t>(1));
    EXPECT_EQ(copy_base({V, OLDER}, V_BOB, false), std::optional<std::size_t>(0));
}

TEST(ConflictCopyMerge, EarlierTextsKeepTheNewestFewOnce)
{
    EarlierTexts earlier;
    for (const char* text : {"1", "2", "2", "3", "4", "5"})
        remember_earlier_text(earlier, text);
    std::vector<std::string> kept;
    for (const auto& text : earlier)
        kept.emplace_back(text->view());
    EXPECT_EQ(kept, (std::vector<std::string>{"5", "4", "3", "2"}));
}

} // namespace
} // namespace sealkeep
