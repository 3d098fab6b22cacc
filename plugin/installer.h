// Start-up: the library entry's redirection of the host's start, and the
// Installer that the host's start-up code then reaches.
#pragma once

// The start-up group in the start-up window: the host's start-up jump now
// reaches the Installer, and the host's runtime is named in its import data.
void PrePatch();

// Reached from the host's start-up code, never called by the plug-in.
extern "C" void Installer();
