#pragma once
// Two switches for how nicknames are shown in message lines: the sender's
// channel prefix in front of the nickname, and a blank in front of the own
// nickname when it has no prefix (so that nicknames line up).

#include "core/utilities/observing/RBSharedObject.h"
#include "core/utilities/storage/RBPreferencesController.h"

#include <atomic>

class ZVStyleFormatController : public RBSharedObject, public RBPreferencesObserver
{
    Q_OBJECT
public:
    static ZVStyleFormatController *shared();

    bool displayPrefix() const { return m_displayPrefix.load(); }
    void setDisplayPrefix(bool on) { m_displayPrefix.store(on); }
    bool displayBlank() const { return m_displayBlank.load(); }
    void setDisplayBlank(bool on) { m_displayBlank.store(on); }

    QVariantMap defaults() const override;
    void loadPreferences(const QVariantMap &values) override;

private:
    std::atomic<bool> m_displayPrefix{false};
    std::atomic<bool> m_displayBlank{false};
};
