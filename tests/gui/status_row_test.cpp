// The status row on its own: the rule between what is said and a count-down over the line, and the
// buttons that stand for what runs.
#include "gui_support.h"

#include "ui/status/status_row.h"

#include <gtest/gtest.h>

namespace sealkeep {
namespace {

// The line the bar shows now.
std::string shown(const StatusRow& row)
{
    // A status bar keeps its text in a label inside its message area, so the first label found
    // there is taken as the line the user reads.
    GtkWidget* area = gtk_statusbar_get_message_area(row.bar());
    for (GtkWidget* child : test::child_widgets(area))
        if (GTK_IS_LABEL(child))
            return gtk_label_get_text(GTK_LABEL(child));
    // An area that holds no label reads as the empty string.
    return {};
}

class StatusRowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        // Each callback only counts its presses, so the button test can check that one click
        // reached exactly one callback; merge_copy is never pressed here, so it does nothing.
        gtk_container_add(GTK_CONTAINER(window_), row_.build({
                                                      .stop = [this] { ++stops_; },
                                                      .clear_now = [this] { ++clears_; },
                                                      .reload = [this] { ++reloads_; },
                                                      .merge_copy = [] {},
                                                  }));
        gtk_widget_show_all(window_);
        // Pending events are drained so the row's widgets have settled before any test reads their
        // text or visibility.
        test::drain_events();
    }
    void TearDown() override
    {
        // The button test destroys the window itself and sets window_ to null, so only a window
        // that still exists is destroyed here.
        if (window_)
            gtk_widget_destroy(window_);
    }

    GtkWidget* window_ = nullptr;
    StatusRow row_;
    // One counter for each callback wired in SetUp.
    int stops_ = 0, clears_ = 0, reloads_ = 0;
};

TEST_F(StatusRowTest, ACountDownShowsUntilSomethingIsSaidThenWhatWasSaidStays)
{
    using Step = std::function<void(StatusRow&)>;
    // A case runs its steps in order on the shared row, then checks the line against expected;
    // clear_shown is true exactly in the cases whose count-down was begun and never ended.
    const struct {
        const char* name;
        std::vector<Step> steps;
        const char* expected;
        bool clear_shown;
    } cases[] = {
        {"a count-down covers what was said before it",
         {[](StatusRow& r) { r.say("Copied."); }, [](StatusRow& r) { r.begin_countdown(); },
          [](StatusRow& r) { r.show_countdown("9 s"); }},
         "9 s",
         true},
        {"each second replaces the last",
         {[](StatusRow& r) { r.begin_countdown(); }, [](StatusRow& r) { r.show_countdown("9 s"); },
          [](StatusRow& r) { r.show_countdown("8 s"); }},
         "8 s",
         true},
        {"a message said during the count stays readable at the next second",
         {[](StatusRow& r) { r.begin_countdown(); }, [](StatusRow& r) { r.show_countdown("9 s"); },
          [](StatusRow& r) { r.say("The command failed."); }, [](StatusRow& r) { r.show_countdown("8 s"); }},
         "The command failed.",
         true},
        {"emptying the line is no message: the count comes back",
         {[](StatusRow& r) { r.begin_countdown(); }, [](StatusRow& r) { r.show_countdown("9 s"); },
          [](StatusRow& r) { r.say(""); }, [](StatusRow& r) { r.show_countdown("8 s"); }},
         "8 s",
         true},
        {"a new count shows over an older message",
         {[](StatusRow& r) { r.begin_countdown(); }, [](StatusRow& r) { r.say("Saved."); },
          [](StatusRow& r) { r.begin_countdown(); }, [](StatusRow& r) { r.show_countdown("45 s"); }},
         "45 s",
         true},
        {"the end of the count leaves what was said",
         {[](StatusRow& r) { r.say("Saved."); }, [](StatusRow& r) { r.begin_countdown(); },
          [](StatusRow& r) { r.show_countdown("2 s"); }, [](StatusRow& r) { r.end_countdown(); }},
         "Saved.",
         false},
        {"no count without its beginning",
         {[](StatusRow& r) { r.say("Locked."); }, [](StatusRow& r) { r.show_countdown("3 s"); }},
         "Locked.",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case shares one row, so each starts by ending any count and emptying the line;
        // otherwise it would inherit the count or text left by the case before.
        row_.end_countdown();
        row_.say("");
        // In the third case, for example, "9 s" is shown, then the failure is said, and the tick
        // to "8 s" leaves the failure on the line.
        for (const Step& step : c.steps)
            step(row_);
        EXPECT_EQ(shown(row_), c.expected);
        // gtk_widget_get_visible returns a gboolean, and comparing it with FALSE turns it into a
        // bool that EXPECT_EQ can match.
        EXPECT_EQ(gtk_widget_get_visible(row_.clear_button()) != FALSE, c.clear_shown);
    }
}

TEST_F(StatusRowTest, ButtonsShowWhenToldAndAnswerThroughTheirCallbacks)
{
    // The stop, reload and clear buttons are expected hidden even after show_all in SetUp.
    for (GtkWidget* button : {row_.stop_button(), row_.reload_button(), row_.clear_button()})
        EXPECT_FALSE(gtk_widget_get_visible(button)) << "hidden until something stands for it";
    row_.show_stop(true);
    row_.show_reload(true);
    EXPECT_TRUE(gtk_widget_get_visible(row_.stop_button()));
    EXPECT_TRUE(gtk_widget_get_visible(row_.reload_button()));
    gtk_button_clicked(GTK_BUTTON(row_.stop_button()));
    gtk_button_clicked(GTK_BUTTON(row_.reload_button()));
    // The clear button is still hidden here, but gtk_button_clicked emits "clicked" regardless, so
    // its callback runs anyway.
    gtk_button_clicked(GTK_BUTTON(row_.clear_button()));
    EXPECT_EQ(stops_, 1);
    EXPECT_EQ(reloads_, 1);
    EXPECT_EQ(clears_, 1);

    // Once its widgets are gone the row lets go of them, and saying something reaches nothing.
    gtk_widget_destroy(window_);
    window_ = nullptr;
    // Once the window is destroyed, the row's accessors return null.
    EXPECT_EQ(row_.bar(), nullptr);
    EXPECT_EQ(row_.stop_button(), nullptr);
    // These calls act on a row whose widgets are gone, and the test passes only if they return
    // without crashing.
    row_.say("after the window");
    row_.show_stop(true);
    row_.begin_countdown();
    row_.show_countdown("1 s");
}

} // namespace
} // namespace sealkeep
