// The engine side of the shortcut registry: a finished MIDI learn hands the current preset to
// the engine as "Preset.GUI.Update".
#pragma once

// Installs that hook in the registry's neighbours; start-up calls it with the engine link.
void installShortcutRegistryUpdate();
