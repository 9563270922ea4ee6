#pragma once
struct GVdata;
void gvDbDefaults(GVdata* data);       // the database registry at start
void gvDbInit(GVdata* data);           // client library binding and hosts
void gvDbPendingUpdate(GVdata* data);  // per frame: apply a pending database update
void gvDbShutdown(GVdata* data);       // close connections, release hosts and tables
