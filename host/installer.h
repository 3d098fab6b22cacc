// Start-up: the library entry's redirection of the host's start, and the
// Installer that the host's start-up code then reaches.
#pragma once

// Retargets the host's start-up jump to the Installer and writes the name of
// the host's runtime into its import data.
void PrePatch();

// Reached from the host's start-up code, never called by the plug-in.
extern "C" void Installer();
