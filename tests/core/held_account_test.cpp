// Finding a held account again in the document shown after a follow, a merge or an unlock: a table of what
// others did meanwhile, twins and alike accounts among them, and what the account is found as.
#include "core/held_account.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace sealkeep {
namespace {

std::unique_ptr<Document> load(std::string_view plaintext)
{
    return document_of_text({}, plaintext);
}

std::string rec(const char* server, const char* user, const char* password, const char* detail = "")
{
    return std::string("customer=C;group=;server=") + server + ";service=ssh;serviceplus=" + detail + ";user=" + user +
           ";password=" + password + "\n";
}

const std::string ALICE = rec("s1", "alice", "a1");
const std::string BOB = rec("s1", "bob", "b1");
const std::string ROOT_OLD = rec("h", "root", "old");
const std::string ROOT_NEW = rec("h", "root", "new");
const std::string NOTE = "a note\n";

struct FindCase {
    const char* what;
    std::string before;
    std::uint32_t held;
    std::string after;
    HeldState state;
    std::uint32_t line;
};

TEST(HeldAccountTest, FoundAgainByWhoItIs)
{
    const FindCase cases[] = {
        {"others added a line above it", ALICE + BOB, 1, NOTE + rec("s0", "carol", "c") + ALICE + BOB, HeldState::Same,
         3},
        {"others changed its password", ALICE + BOB, 1, ALICE + rec("s1", "bob", "b2"), HeldState::Changed, 1},
        {"others changed only its spacing", ALICE + BOB, 0, rec("s1", "alice ", "a1") + BOB, HeldState::Changed, 0},
        {"others deleted it", ALICE + BOB, 1, ALICE, HeldState::Gone, Document::NONE},
        // Another user name is another account: the held one is gone.
        {"others renamed its user", ALICE + BOB, 1, ALICE + rec("s1", "robert", "b1"), HeldState::Gone, Document::NONE},
        {"another port is another account", ALICE, 0, rec("s1", "alice", "a1", "2222"), HeldState::Gone,
         Document::NONE},
        // Twins of the same bytes: the second held, the first deleted: the one left is it.
        {"a twin deleted before it", ALICE + ALICE + BOB, 1, ALICE + BOB, HeldState::Same, 0},
        {"the second of twins, moved", ALICE + ALICE, 1, BOB + ALICE + NOTE + ALICE, HeldState::Same, 3},
        // Two root accounts on one host: its place among them tells the current one from the old one.
        {"the current root, rotated", ROOT_OLD + ROOT_NEW, 1, ROOT_OLD + rec("h", "root", "newer"), HeldState::Changed,
         1},
        {"the current root, the old one deleted", ROOT_OLD + ROOT_NEW, 1, ROOT_NEW, HeldState::Same, 0},
        {"the current root, both rotated", ROOT_OLD + ROOT_NEW, 1, rec("h", "root", "o2") + rec("h", "root", "n2"),
         HeldState::Changed, 1},
        {"the old root, the current one deleted", ROOT_OLD + ROOT_NEW, 0, ROOT_OLD, HeldState::Same, 0},
        {"a note is no account", NOTE + ALICE, 0, NOTE + ALICE, HeldState::Gone, Document::NONE},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = load(c.before);
        const HeldAccount held = hold_account(*before, c.held);
        EXPECT_EQ(find_held_account(*before, held).state, held.names.empty() ? HeldState::Gone : HeldState::Same);
        const auto after = load(c.after);
        const FoundAccount found = find_held_account(*after, held);
        EXPECT_EQ(found.state, c.state);
        EXPECT_EQ(found.line, c.line);
    }
}

TEST(HeldAccountTest, SaysWhatOthersChanged)
{
    const auto before = load(ALICE);
    const HeldAccount held = hold_account(*before, 0);
    const struct {
        std::string after;
        SideChange change;
    } cases[] = {
        {rec("s1", "alice", "a2"), SideChange::PasswordChanged},
        {rec("s1", "alice", "a1 "), SideChange::OtherFieldsChanged}, // the password shows the same
        {rec("s1", " alice", "a1"), SideChange::OtherFieldsChanged},
        {rec("s1", " alice", "a2"), SideChange::PasswordAndOtherChanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after);
        const auto after = load(c.after);
        ASSERT_EQ(find_held_account(*after, held).state, HeldState::Changed);
        EXPECT_EQ(change_since_held(*after, held, 0), c.change);
    }
}

TEST(HeldAccountTest, KeepsNamesNotThePassword)
{
    const auto before = load(rec("s1", "alice", "secret-a1"));
    const HeldAccount held = hold_account(*before, 0);
    EXPECT_EQ(held.names.find("secret"), std::string::npos);
    const auto names = held_names_shown(held);
    EXPECT_EQ(names[0], "C");
    EXPECT_EQ(names[2], "s1");
    EXPECT_EQ(names[5], "alice");
    EXPECT_TRUE(held_user_is(held, " alice "));
    EXPECT_FALSE(held_user_is(held, "bob"));
}

} // namespace
} // namespace sealkeep
