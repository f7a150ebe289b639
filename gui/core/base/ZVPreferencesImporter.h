#pragma once
// The import of the front end's preferences from an older preferences
// domain. No older domain exists for this program, so there is never
// anything to import.

class ZVPreferencesImporter
{
public:
    // Whether older preferences were imported: never.
    bool runIfNeeded() { return false; }
};
