// The database console: the console's menu mode filled with the databases the hosts offer, and
// the one-line commands of its prompt (dbconsole.cpp).
#pragma once

struct GVconsole;
struct GVdata;

void gvdbConsoleOpen(GVdata* data);
void gvdbConsoleCommand(GVconsole* console, GVdata* data);
// The CSV command, also reached from the ordinary console's "csv ".
void gvdbConsoleCsv(GVconsole* console, GVdata* data, const char* arg);
