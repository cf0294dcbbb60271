#pragma once

#include "CommandArguments.h"

#include <QString>
#include <QStringList>

// The commands of tarnel-admin. Each returns the exit status (0 done) and throws Error with a
// clear message when it fails; what it writes appears whole or not at all.
namespace commands {

int init(const CommandArguments &arguments);
int addUser(const CommandArguments &arguments);
int demo(const CommandArguments &arguments);
int generate(const CommandArguments &arguments);
int backup(const CommandArguments &arguments);
int check(const CommandArguments &arguments);
int upgrade(const CommandArguments &arguments);
int exportVCard(const CommandArguments &arguments);
int importVCard(const CommandArguments &arguments);
int exportCsv(const CommandArguments &arguments);
int importCsv(const CommandArguments &arguments);
int exportLogCsv(const CommandArguments &arguments);
int path(const CommandArguments &arguments);
int sync(const CommandArguments &arguments);
int copy(const CommandArguments &arguments);
int setPassword(const CommandArguments &arguments);
int setConnectionLimit(const CommandArguments &arguments);

} // namespace commands
