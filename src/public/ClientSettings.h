#pragma once

// The client's settings in the settings store and the checks of the operating environment.

// The settings the settings page changes, one at a time.
enum class ClientSetting { FullScreen, StartWithSession, AutoConnectDefaultVm };

bool readClientSettings();
// Writes one setting with the value given; the start-with-session setting also adds or removes the autostart
// entry. False when the settings key or the autostart folder cannot be opened; a failing write raises
// FileError.
bool writeClientSetting(ClientSetting setting, bool on);
void checkOperatingEnvironment();
bool readAllowExternalNetwork();
