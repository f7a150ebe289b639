#pragma once
// Stands in for the alert message box while it lives: records every alert
// and answers with the scripted button indexes (then 0). Header-only, since
// the support library does not link the shared library.

#include "core/interface/RBAlert.h"

#include <QList>
#include <functional>

class ScriptedAlertPresenter : public RBAlertPresenter
{
public:
    ScriptedAlertPresenter() : m_previous(RBAlertPresenter::current()) { RBAlertPresenter::setCurrent(this); }
    ~ScriptedAlertPresenter() override { RBAlertPresenter::setCurrent(m_previous); }

    int present(const RBAlert &alert) override
    {
        alerts << alert;
        if (onPresent)
            onPresent(alert);
        return answers.isEmpty() ? 0 : answers.takeFirst();
    }

    QList<RBAlert> alerts;
    QList<int> answers;
    // Runs while the alert is "shown" (to look at the state behind it).
    std::function<void(const RBAlert &)> onPresent;

private:
    RBAlertPresenter *m_previous;
};
