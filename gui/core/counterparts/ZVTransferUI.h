#pragma once
// The front end's twin of one DCC file transfer: the transfers window's
// texts made from the attributes the agent keeps current, and the user's
// commands forwarded to the agent's transfer.

#include "core/model/chats/ZVAbstractTransfer.h"

class ZVTransferUI : public ZVAbstractTransfer
{
    Q_OBJECT
public:
    // Every change of the attributes refreshes the transfers window at once
    // and again this much later.
    static constexpr double LateRefreshDelaySeconds = 0.1;

    Q_INVOKABLE ZVTransferUI();
    ~ZVTransferUI() override;

    // Null for an empty dictionary; else the twin given the dictionary's
    // "attributes".
    static ZVTransferUI *createCounterpartFromDictionary(const QVariantMap &dictionary);

    // Waiting or transferring.
    bool isActive() const;
    // "Upload", "Download" or "Transfer".
    QString typeAsString() const;
    // "file (to|from nickname)".
    QString bigDescription() const;
    // The status line; "" for a status the agent does not use.
    QString smallDescription() const;

    // Replaces the attributes without a change notice, so nothing goes to
    // the agent; the transfers window refreshes.
    void setInfoDictionary(const QVariantMap &attributes);

    void accept() override;
    void reject() override;
    void cancel() override;
    void remove() override;
    void acceptByResumingIfPossible(bool resume) override;
    void acceptWithChoice(int choice) override;

private:
    void refreshWindow();
    qint16 status() const;
    void attributesDidChange();

    // The user started this download; the agent's answer may ask about an existing file.
    bool m_startRequested = false;
    int m_existingRequest = 0;
};
