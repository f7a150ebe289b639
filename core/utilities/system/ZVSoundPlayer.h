#pragma once
// What plays event sounds: a sound file is loaded once (its
// bytes read, not referenced) and then played at a volume from 0 to 1 as
// often as needed.

#include <QString>

#include <memory>

class ZVLoadedSound
{
public:
    virtual ~ZVLoadedSound() = default;
};

class ZVSoundPlayer
{
public:
    virtual ~ZVSoundPlayer() = default;
    // The sound of the file at `path`; null when it cannot be read or decoded.
    virtual std::shared_ptr<ZVLoadedSound> load(const QString &path) = 0;
    virtual void play(const ZVLoadedSound &sound, float volume) = 0;
};
