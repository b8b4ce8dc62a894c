// The three-way merge of the password file's texts: a table of base, ours and theirs with the exact merged
// text for each choice of sides (conflicts described as the window shows them), the rows marked as come
// in, and the counts a reload and a commit message give.
#include "core/account_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sealkeep {
namespace {

// "customer=…;…" with these seven values and a line feed.
std::string rec(const char* c, const char* g, const char* s, const char* sv, const char* sp, const char* u,
                const char* p, const char* ending = "\n")
{
    return std::string("customer=") + c + ";group=" + g + ";server=" + s + ";service=" + sv + ";serviceplus=" + sp +
           ";user=" + u + ";password=" + p + ending;
}

// Two accounts of one branch, then another customer.
const std::string A = rec("A", "G", "s1", "ssh", "", "root", "r1");
const std::string A2 = rec("A", "G", "s1", "ssh", "", "root", "r2");
const std::string A3 = rec("A", "G", "s1", "ssh", "", "root", "r3");
const std::string B = rec("A", "G", "s1", "ssh", "", "bob", "b1");
const std::string B2 = rec("A", "G", "s1", "ssh", "", "bob", "b2");
const std::string C = rec("C", "", "s3", "ftp", "", "u", "c1");
const std::string C2 = rec("C", "", "s3", "ftp", "", "u", "c2");
// New accounts: of A's branch, of A's customer elsewhere, of a customer nobody has.
const std::string N = rec("A", "G", "s1", "ssh", "", "new", "n1");
const std::string N2 = rec("A", "G", "s1", "ssh", "", "new", "n2");
const std::string M = rec("A", "G", "s1", "ssh", "", "more", "m1");
const std::string X = rec("A", "G", "s1", "ssh", "", "xavier", "x1");
const std::string H = rec("A", "H", "s9", "http", "", "web", "h1");
const std::string Z = rec("Z", "", "z1", "ssh", "", "z", "z1");
// Accounts alike in all six names: two root logins of one host, an old and a current password.
const std::string OLD = rec("A", "G", "s1", "ssh", "", "root", "old");
const std::string CUR = rec("A", "G", "s1", "ssh", "", "root", "cur");
const std::string NEW = rec("A", "G", "s1", "ssh", "", "root", "new");
// A renamed: its user, or its server and service, with its password kept or changed.
const std::string R = rec("A", "G", "s1", "ssh", "", "admin", "r1");
const std::string R2 = rec("A", "G", "s1", "ssh", "", "admin", "r2");
const std::string MOVED = rec("A", "G", "s2", "http", "", "root", "r1");
const std::string MOVED2 = rec("A", "G", "s2", "http", "", "root", "r2");
const std::string TOOR = rec("A", "G", "s1", "ssh", "", "toor", "r1");

struct ExpectedConflict {
    bool account;
    std::string first_key; // the customer, or the base's line
    SideChange ours, theirs;
    std::string ours_password, theirs_password;
    bool combinable = false;
};

struct Result {
    std::vector<MergeSide> choices;
    std::string text;
};

struct MergeCase {
    const char* name;
    std::string base, ours, theirs;
    std::vector<ExpectedConflict> conflicts;
    std::vector<Result> results; // without conflicts, one with no choices
};

using S = SideChange;
constexpr MergeSide O = MergeSide::Ours;
constexpr MergeSide T = MergeSide::Theirs;
constexpr MergeSide BOTH = MergeSide::Combined;

const std::vector<MergeCase> CASES = {
    // Accounts changed on one side, or on both sides to different accounts, whatever their neighbours.
    {"theirs changed", A + B, A + B, A2 + B, {}, {{{}, A2 + B}}},
    {"ours changed", A + B, A2 + B, A + B, {}, {{{}, A2 + B}}},
    {"neighbours changed on each side", A + B, A2 + B, A + B2, {}, {{{}, A2 + B2}}},
    {"ours deleted, theirs changed the neighbour", A + B, B, A + B2, {}, {{{}, B2}}},
    {"theirs deleted, ours changed the neighbour", A + B + C, A2 + B + C, A + C, {}, {{{}, A2 + C}}},
    {"theirs added between, ours changed both neighbours", A + C, A2 + C2, A + X + C, {}, {{{}, A2 + X + C2}}},
    {"both added different accounts at one place", A + C, A + N + C, A + X + C, {}, {{{}, A + X + N + C}}},
    {"the same change on both sides", A + B, A2 + B, A2 + B, {}, {{{}, A2 + B}}},
    {"the same deletion on both sides", A + B, B, B, {}, {{{}, B}}},
    // Both added the account: the same password (as shown: trimmed) is one account, theirs' bytes kept.
    {"both added, same password", A, A + rec("A", "G", "s1", "ssh", "", "new", " n1 "), A + N, {}, {{{}, A + N}}},
    {"both added, different passwords",
     A + C,
     A + C + N,
     A + N2 + C,
     {{true, "A", S::Added, S::Added, "n1", "n2"}},
     // Ours' version stands where theirs has the account.
     {{{T}, A + N2 + C}, {{O}, A + N + C}}},
    {"changed differently",
     A + B,
     A2 + B,
     A3 + B2,
     {{true, "A", S::PasswordChanged, S::PasswordChanged, "r2", "r3"}},
     {{{T}, A3 + B2}, {{O}, A2 + B2}}},
    {"ours changed, theirs deleted",
     A + B + C,
     A2 + B + C,
     B + C,
     {{true, "A", S::PasswordChanged, S::Deleted, "r2", ""}},
     // Kept, it goes where a new account of its branch would.
     {{{T}, B + C}, {{O}, B + A2 + C}}},
    {"ours deleted, theirs changed",
     A + B,
     B,
     A2 + B,
     {{true, "A", S::Deleted, S::PasswordChanged, "", "r2"}},
     {{{T}, A2 + B}, {{O}, B}}},
    // A version that shows the same values (spacing the format drops, another encoding) is the same
    // version: no conflict with a change on the other side, and the change stands.
    {"ours respaced, theirs changed the password", A, rec(" A ", "G", "s1", "ssh", "", "root", "r1 "), A2, {},
     {{{}, A2}}},
    {"theirs respaced, ours changed the password", A, A2, rec("A", " G", "s1", "ssh", "", "root", " r1"), {},
     {{{}, A2}}},
    {"ours respaced and changed the password, theirs deleted",
     A + B,
     rec("A", "G ", "s1", "ssh", "", "root", "r2") + B,
     B,
     {{true, "A", S::PasswordAndOtherChanged, S::Deleted, "r2", ""}},
     {{{T}, B}, {{O}, B + rec("A", "G ", "s1", "ssh", "", "root", "r2")}}},

    // Several accounts with the same six names are told apart by their order among themselves.
    {"duplicates changed one each",
     A + rec("A", "G", "s1", "ssh", "", "root", "second"),
     A + rec("A", "G", "s1", "ssh", "", "root", "second, ours"),
     A2 + rec("A", "G", "s1", "ssh", "", "root", "second"),
     {},
     {{{}, A2 + rec("A", "G", "s1", "ssh", "", "root", "second, ours")}}},
    {"ours added a duplicate after the first", A + C, A + rec("A", "G", "s1", "ssh", "", "root", "again") + C, A2 + C,
     {}, {{{}, A2 + rec("A", "G", "s1", "ssh", "", "root", "again") + C}}},

    // Alike accounts are matched by what they hold before their order: an unchanged line is the same
    // account wherever it stands, a changed one the alike account it resembles most.
    {"each side deleted a different one of an alike pair", OLD + CUR + C, OLD + C, CUR + C, {}, {{{}, C}}},
    {"theirs deleted one of an alike pair, ours changed the other", OLD + CUR + C, OLD + NEW + C, CUR + C, {},
     {{{}, NEW + C}}},
    {"theirs reordered an alike pair, ours changed one", OLD + CUR, OLD + NEW, CUR + OLD, {}, {{{}, NEW + OLD}}},
    {"theirs added an alike account in front, ours changed the one", CUR + C, NEW + C, OLD + CUR + C, {},
     {{{}, OLD + NEW + C}}},
    {"ours added an alike account in front, theirs changed the one", CUR + C, OLD + CUR + C, NEW + C, {},
     {{{}, NEW + OLD + C}}},
    // Ours deleted alpha and changed beta; beta-2 is beta's, not alpha's, though alpha stood first.
    {"a changed account is the alike one it resembles",
     rec("A", "G", "s1", "ssh", "", "root", "alpha-1") + rec("A", "G", "s1", "ssh", "", "root", "beta-1"),
     rec("A", "G", "s1", "ssh", "", "root", "beta-2"),
     rec("A", "G", "s1", "ssh", "", "root", "alpha-2") + rec("A", "G", "s1", "ssh", "", "root", "beta-1"),
     {{true, "A", S::Deleted, S::PasswordChanged, "", "alpha-2"}},
     {{{T}, rec("A", "G", "s1", "ssh", "", "root", "alpha-2") + rec("A", "G", "s1", "ssh", "", "root", "beta-2")},
      {{O}, rec("A", "G", "s1", "ssh", "", "root", "beta-2")}}},

    // A rename (one name changed, or the same password under other names) is the same account: each
    // side's change is kept. A new name with a new password is another account (see the counts below).
    {"ours renamed, theirs changed the password", A + C, R + C, A2 + C, {}, {{{}, R2 + C}}},
    {"theirs renamed, ours changed the password", A + C, A2 + C, R + C, {}, {{{}, R2 + C}}},
    {"ours moved it to another service, theirs changed the password", A + C, MOVED + C, A2 + C, {},
     {{{}, MOVED2 + C}}},
    {"both renamed alike, theirs changed the password", A, R, R2, {}, {{{}, R2}}},
    // A Latin-1 name beside a UTF-8 password: the line made of both is all UTF-8, or it would read as
    // Latin-1 and show the password garbled.
    {"ours renamed in Latin-1, theirs changed the password in UTF-8",
     A,
     rec("A", "G", "s1", "ssh", "", "J\xfcrgen", "r1"),
     rec("A", "G", "s1", "ssh", "", "root", "r\xc3\xa9"),
     {},
     {{{}, rec("A", "G", "s1", "ssh", "", "J\xc3\xbcrgen", "r\xc3\xa9")}}},
    // Both renamed the user; theirs moved it to another server and service too: the combination keeps
    // ours' name with theirs' move.
    {"both renamed the user, theirs moved it too",
     A + C,
     R + C,
     rec("A", "G", "s2", "http", "", "toor", "r1") + C,
     {{true, "A", S::OtherFieldsChanged, S::OtherFieldsChanged, "r1", "r1", true}},
     {{{T}, rec("A", "G", "s2", "http", "", "toor", "r1") + C},
      {{O}, R + C},
      {{BOTH}, rec("A", "G", "s2", "http", "", "admin", "r1") + C}}},
    {"both renamed the same name differently",
     A,
     R,
     TOOR,
     {{true, "A", S::OtherFieldsChanged, S::OtherFieldsChanged, "r1", "r1"}},
     {{{T}, TOOR}, {{O}, R}}},
    {"ours renamed, theirs deleted",
     A + C,
     R + C,
     C,
     {{true, "A", S::OtherFieldsChanged, S::Deleted, "r1", ""}},
     {{{T}, C}, {{O}, C + R}}},
    // An empty password is shared by too many accounts to tell a rename: Z is new, A deleted.
    {"an account with the same empty password under other names is new",
     rec("A", "G", "s1", "ssh", "", "root", ""),
     rec("Z", "", "z1", "ssh", "", "z", ""),
     rec("A", "G", "s1", "ssh", "", "root", "set"),
     {{true, "A", S::Deleted, S::PasswordChanged, "", "set"}},
     {{{T}, rec("A", "G", "s1", "ssh", "", "root", "set") + rec("Z", "", "z1", "ssh", "", "z", "")},
      {{O}, rec("Z", "", "z1", "ssh", "", "z", "")}}},

    // Accounts only ours added go where a new account goes, in ours' order.
    {"ours added in a branch theirs grew", A + C, A + C + N + M, A + X + C, {}, {{{}, A + X + N + M + C}}},
    {"ours added for a known customer", A + C, H + A + C, A + C2, {}, {{{}, A + H + C2}}},
    {"ours added for a new customer", A + C, Z + A + C, A + C2, {}, {{{}, A + C2 + Z}}},
    {"ours added into an empty file", "", Z, "", {}, {{{}, Z}}},

    // Lines that are no account merge by their place.
    {"ours added a note", A + B, A + "# note\n" + B, A + B2, {}, {{{}, A + "# note\n" + B2}}},
    {"theirs deleted a note, ours changed a neighbour", A + "# note\n" + B, A2 + "# note\n" + B, A + B, {},
     {{{}, A2 + B}}},
    {"ours changed a note, theirs added an account after it", "# old\n" + A, "# new\n" + A, "# old\n" + A + X, {},
     {{{}, "# new\n" + A + X}}},
    {"both changed a note the same", A + "# old\n" + B, A + "# new\n" + B, A2 + "# new\n" + B, {},
     {{{}, A2 + "# new\n" + B}}},
    {"ours deleted a note, theirs deleted the account before it", A + "\n" + B, A + B, "\n" + B, {}, {{{}, B}}},
    {"both changed a note differently",
     A + "# old\n" + B,
     A + "# ours\n" + B,
     A + "# theirs\n" + B2,
     {{false, "# old", S::OtherFieldsChanged, S::OtherFieldsChanged, "# ours", "# theirs"}},
     {{{T}, A + "# theirs\n" + B2}, {{O}, A + "# ours\n" + B2}}},
    {"both added notes at one place",
     A + B,
     A + "# ours\n# two\n" + B,
     A + "# theirs\n" + B,
     {{false, "", S::Added, S::Added, "# ours\n# two", "# theirs"}},
     {{{T}, A + "# theirs\n" + B}, {{O}, A + "# ours\n# two\n" + B}}},
    {"ours deleted a note theirs changed",
     "# old\n" + A,
     A2,
     "# theirs\n" + A,
     {{false, "# old", S::Deleted, S::OtherFieldsChanged, "", "# theirs"}},
     {{{T}, "# theirs\n" + A2}, {{O}, A2}}},
    // One conflict of each kind: they come in the order of the file.
    {"an account and a note in conflict",
     A + "# old\n" + B,
     A2 + "# ours\n" + B,
     A3 + "# theirs\n" + B,
     {{true, "A", S::PasswordChanged, S::PasswordChanged, "r2", "r3"},
      {false, "# old", S::OtherFieldsChanged, S::OtherFieldsChanged, "# ours", "# theirs"}},
     {{{T, O}, A3 + "# ours\n" + B}, {{O, T}, A2 + "# theirs\n" + B}}},

    // Line endings and encodings.
    {"CRLF kept, ours' change takes theirs' ending",
     rec("A", "G", "s1", "ssh", "", "root", "r1", "\r\n") + "note\r\n" + rec("C", "", "s3", "ftp", "", "u", "c1", "\r\n"),
     A2 + "note\r\n" + rec("C", "", "s3", "ftp", "", "u", "c1", "\r\n"),
     rec("A", "G", "s1", "ssh", "", "root", "r1", "\r\n") + "note\r\n" + rec("C", "", "s3", "ftp", "", "u", "c2", "\r\n"),
     {},
     {{{}, rec("A", "G", "s1", "ssh", "", "root", "r2", "\r\n") + "note\r\n" +
               rec("C", "", "s3", "ftp", "", "u", "c2", "\r\n")}}},
    {"CRLF file, ours' new account placed after its last line", rec("A", "G", "s1", "ssh", "", "root", "r1", "\r\n"),
     rec("A", "G", "s1", "ssh", "", "root", "r1", "\r\n") + rec("Z", "", "z1", "ssh", "", "z", "z1", "\r\n"),
     rec("A", "G", "s1", "ssh", "", "root", "r2", ""), {},
     {{{}, rec("A", "G", "s1", "ssh", "", "root", "r2", "\r\n") + rec("Z", "", "z1", "ssh", "", "z", "z1", "\r\n")}}},
    // The same names in Latin-1 and in UTF-8 are one account; theirs' new encoding with the same password
    // is no change, so ours' password change is taken as ours wrote it.
    {"Latin-1 and UTF-8 names are one account",
     rec("Caf\xe9", "", "s", "ssh", "", "u", "p1") + "note \xe9t\xe9\n",
     rec("Caf\xe9", "", "s", "ssh", "", "u", "p2") + "note \xe9t\xe9\n",
     rec("Caf\xc3\xa9", "", "s", "ssh", "", "u", "p1") + "note \xe9t\xe9\n",
     {},
     {{{}, rec("Caf\xe9", "", "s", "ssh", "", "u", "p2") + "note \xe9t\xe9\n"}}},
    {"Latin-1 conflict shown as UTF-8",
     rec("Caf\xe9", "", "s", "ssh", "", "u", "p1"),
     rec("Caf\xe9", "", "s", "ssh", "", "u", "\xe0"),
     rec("Caf\xe9", "", "s", "ssh", "", "u", "p3"),
     {{true, "Caf\xc3\xa9", S::PasswordChanged, S::PasswordChanged, "\xc3\xa0", "p3"}},
     {{{T}, rec("Caf\xe9", "", "s", "ssh", "", "u", "p3")}, {{O}, rec("Caf\xe9", "", "s", "ssh", "", "u", "\xe0")}}},

    // A last line without its line ending.
    {"last line without ending changed by ours", A + rec("C", "", "s3", "ftp", "", "u", "c1", ""),
     A + rec("C", "", "s3", "ftp", "", "u", "c2", "\n"), A2 + rec("C", "", "s3", "ftp", "", "u", "c1", ""), {},
     {{{}, A2 + rec("C", "", "s3", "ftp", "", "u", "c2", "")}}},
    {"a new account after a last line without ending", A + rec("C", "", "s3", "ftp", "", "u", "c1", ""),
     A + C + Z, A2 + rec("C", "", "s3", "ftp", "", "u", "c1", ""), {}, {{{}, A2 + C + Z}}},
    {"a new account before a last line without ending", A + rec("C", "", "s3", "ftp", "", "u", "c1", ""),
     A + N + rec("C", "", "s3", "ftp", "", "u", "c1", ""), A + rec("C", "", "s3", "ftp", "", "u", "c2", ""), {},
     {{{}, A + N + rec("C", "", "s3", "ftp", "", "u", "c2", "")}}},
};

std::string describe(const std::vector<MergeSide>& choices)
{
    std::string text;
    for (MergeSide side : choices)
        text += side == MergeSide::Ours ? 'O' : side == MergeSide::Theirs ? 'T' : 'B';
    return text;
}

TEST(AccountMergeTest, MergesTheTable)
{
    for (const MergeCase& c : CASES) {
        SCOPED_TRACE(c.name);
        const MergePlan plan = plan_merge(c.base, c.ours, c.theirs);
        const auto& conflicts = plan.conflicts();
        // A wrong number of conflicts fails this case only: the rest of the table still runs.
        EXPECT_EQ(conflicts.size(), c.conflicts.size());
        if (conflicts.size() != c.conflicts.size())
            continue;
        for (std::size_t i = 0; i < conflicts.size(); ++i) {
            const MergeConflict& got = conflicts[i];
            const ExpectedConflict& want = c.conflicts[i];
            EXPECT_EQ(got.account, want.account) << i;
            EXPECT_EQ(got.key[0], want.first_key) << i;
            EXPECT_EQ(got.ours, want.ours) << i;
            EXPECT_EQ(got.theirs, want.theirs) << i;
            EXPECT_EQ(got.ours_password, want.ours_password) << i;
            EXPECT_EQ(got.theirs_password, want.theirs_password) << i;
            EXPECT_EQ(got.combinable, want.combinable) << i;
        }
        for (const Result& result : c.results)
            EXPECT_EQ(std::string(plan.text(result.choices).view()), result.text) << describe(result.choices);
    }
}

TEST(AccountMergeTest, ConflictNamesTheAccount)
{
    const MergePlan plan = plan_merge(A, A2, A3);
    ASSERT_EQ(plan.conflicts().size(), 1u);
    const auto& key = plan.conflicts()[0].key;
    EXPECT_EQ(std::vector<std::string>(key.begin(), key.end()),
              (std::vector<std::string>{"A", "G", "s1", "ssh", "", "root"}));
}

// What the dialog shows of a rename clash: each side's names against the base's, and the combination's
// own names and password.
TEST(AccountMergeTest, ConflictNamesTheRenamesAndTheCombination)
{
    const std::string moved = rec("A", "G", "s2", "http", "", "toor", "r1");
    const MergePlan plan = plan_merge(A, R, moved);
    ASSERT_EQ(plan.conflicts().size(), 1u);
    const MergeConflict& conflict = plan.conflicts()[0];
    // What each side renamed: ours the user, theirs (the row's names) the server, service and user.
    EXPECT_EQ(conflict.ours_key[5], "admin");
    EXPECT_EQ(conflict.base_key[2], "s1");
    EXPECT_EQ(conflict.base_key[5], "root");
    ASSERT_TRUE(conflict.combinable);
    EXPECT_EQ(std::vector<std::string>(conflict.combined_key.begin(), conflict.combined_key.end()),
              (std::vector<std::string>{"A", "G", "s2", "http", "", "admin"}));
    EXPECT_EQ(conflict.combined_password, "r1");
}

TEST(AccountMergeTest, ChoicesMustMatchConflicts)
{
    const MergePlan plan = plan_merge(A, A2, A3);
    EXPECT_THROW(plan.text({}), std::invalid_argument);
    EXPECT_THROW(plan.incoming_lines({T, T}), std::invalid_argument);
    // A password changed on both sides has nothing to combine.
    ASSERT_FALSE(plan.conflicts()[0].combinable);
    EXPECT_THROW(plan.text({BOTH}), std::invalid_argument);
}

// Theirs changed A, added X and deleted C; ours changed B and added Z; both changed D.
TEST(AccountMergeTest, IncomingLinesAndChangeCounts)
{
    const std::string D = rec("D", "", "d", "ssh", "", "d", "d1");
    // The plan reads the texts again when it writes: they outlive it.
    const std::string base = A + B + C + D, ours = A + B2 + C + rec("D", "", "d", "ssh", "", "d", "ours") + Z,
                      theirs = A2 + X + B + rec("D", "", "d", "ssh", "", "d", "theirs");
    const MergePlan plan = plan_merge(base, ours, theirs);
    EXPECT_EQ(plan.theirs_changes(), (AccountChanges{1, 2, 1}));
    EXPECT_EQ(plan.ours_changes(), (AccountChanges{1, 2, 0}));
    ASSERT_EQ(plan.conflicts().size(), 1u);
    // Merged: A2, X, B2, D, Z. Ours' own changes and the conflict kept as ours are no news from the file.
    EXPECT_EQ(plan.incoming_lines({T}), (std::vector<std::uint32_t>{0, 1, 3}));
    EXPECT_EQ(plan.incoming_lines({O}), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(std::string(plan.text({T}).view()), A2 + X + B2 + rec("D", "", "d", "ssh", "", "d", "theirs") + Z);
}

TEST(AccountChangesTest, CountsAndCommitMessages)
{
    struct Case {
        const char* name;
        std::string before, after;
        AccountChanges changes;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"nothing", A + "# note\n", A + "# other note\n", {0, 0, 0}, "Sealkeep: no account changed"},
        {"one changed, one added", A + B, A2 + B + N, {1, 1, 0}, "Sealkeep: 1 account changed, 1 added"},
        {"two added, one deleted", A + B, B + N + Z, {2, 0, 1}, "Sealkeep: 2 accounts added, 1 deleted"},
        {"all three", A + B + C, A2 + B2 + Z, {1, 2, 1}, "Sealkeep: 2 accounts changed, 1 added, 1 deleted"},
        // A new line ending is no change; a respaced or re-encoded line is, though it shows the same.
        {"ending and spacing", A + B, rec("A", "G", "s1", "ssh", "", "root", "r1", "\r\n") + rec("A ", "G", "s1", "ssh", "", "bob", "b1"),
         {0, 1, 0}, "Sealkeep: 1 account changed"},
        // Of two alike, the one whose line is gone is the one deleted, wherever it stood.
        {"duplicates", A + A2, A, {0, 0, 1}, "Sealkeep: 1 account deleted"},
        {"the first of duplicates deleted", A + A2, A2, {0, 0, 1}, "Sealkeep: 1 account deleted"},
        {"a rename is a change", A + B, R + B, {0, 1, 0}, "Sealkeep: 1 account changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AccountChanges changes = count_account_changes(c.before, c.after);
        EXPECT_EQ(changes, c.changes);
        EXPECT_EQ(commit_message(changes), c.message);
    }
}

} // namespace
} // namespace sealkeep
