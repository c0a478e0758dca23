#pragma once

// The client's settings in the settings store and the checks of the operating environment.

bool readClientSettings();
// Writes the selected settings from settings(); the third and fifth select nothing. False when the settings
// key or the autostart folder cannot be opened; a failing write raises FileError.
bool writeClientSettings(bool fullScreen, bool startWithSession, bool unusedThird, bool autoConnectDefaultVm,
                         bool unusedFifth = false);
void checkOperatingEnvironment();
bool readAllowExternalNetwork();
