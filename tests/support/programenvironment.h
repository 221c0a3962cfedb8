#pragma once

#include <QProcessEnvironment>
#include <QString>

// A single-instance key of this test process alone,
// "KorvelUpdaterTest-<test>-<pid>[-<suffix>]": the copies a test starts
// never meet another test's, nor a copy a player runs on the same machine.
QString testInstanceKey(const QString& suffix = QString());

// The environment of a program a test starts: this process's own, on the
// offscreen platform, with `instanceKey` as the single-instance key.
QProcessEnvironment programEnvironment(const QString& instanceKey = testInstanceKey());
