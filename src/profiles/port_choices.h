#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One entry of a port list of the settings dialog.
struct PortChoice
{
    QString value;      // what a save stores: "COM3", or the text of a special entry
    QString label;      // what the list shows: the port with its device
    bool usable = true; // false: the stored port, not usable right now
};

// The entries of one port list of the settings dialog and the one selected.
struct PortChoices
{
    QList<PortChoice> entries;
    int selectedIndex = -1;

    QString selected() const { return entries.value(selectedIndex).value; }
    QStringList values() const;
    QStringList labels() const;
};

// The receive and send port lists of the settings dialog.
struct PortLists
{
    PortChoices receive;
    PortChoices send;
};
