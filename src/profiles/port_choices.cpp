/*
 * Turns the entries into parallel lists of stored values and shown labels, so that index i in each
 * list is entry i.
 */
#include "profiles/port_choices.h"

QStringList PortChoices::values() const
{
    QStringList v;
    for (const PortChoice& c : entries)
        v.append(c.value);
    return v;
}

QStringList PortChoices::labels() const
{
    QStringList v;
    for (const PortChoice& c : entries)
        v.append(c.label);
    return v;
}
