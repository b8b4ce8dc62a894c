// The passphrase prompt panel that starts every load.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace sealkeep {

struct PassphrasePrompt {
    GtkWidget* panel = nullptr; // null once the window went
    GtkEntry* entry = nullptr;
    GtkToggleButton* toggle = nullptr;
    GtkLabel* reason = nullptr; // why the prompt asks, when it is not for a load; hidden otherwise
    // Takes the passphrase confirmed in the entry (the entry is emptied already); overwrites it once used.
    std::function<void(std::string passphrase)> entered;
    // Cancel was pressed.
    std::function<void()> cancelled;
};

// Builds the panel; its widgets are the prompt's until the window goes.
GtkWidget* create_passphrase_prompt(PassphrasePrompt& prompt);
// Shows the prompt (again), its entry empty and focused: after a wrong passphrase, and at a lock.
void ask_passphrase_again(PassphrasePrompt& prompt);
// Shows the prompt with a line above the entry saying why it asks (a merge that needs the passphrase).
void ask_passphrase_for(PassphrasePrompt& prompt, const std::string& why);

// Takes the passphrase out of the entry (the entry is emptied), hides the prompt and hands it on.
void on_passphrase_entered(PassphrasePrompt& prompt);

// Empties the entry, overwriting what it held, and turns the show toggle off.
void forget_passphrase(PassphrasePrompt& prompt);

} // namespace sealkeep
