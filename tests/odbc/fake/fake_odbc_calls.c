/* The entry points the data-access layer calls, with their ODBC signatures. */
#if !defined(_WIN32) && !defined(_POSIX_C_SOURCE)
#define _POSIX_C_SOURCE 200809L /* nanosleep */
#endif
#ifdef _WIN32
#include <windows.h>
#endif
#define SQL_NOUNICODEMAP
#include <sql.h>
#include <sqlext.h>
#include <string.h>
#ifndef _WIN32
#include <time.h>
#endif

#include "fake_odbc.h"

static FakeODBCState state;
static int envHandle, dbcHandle;
static int sourceIndex;

FakeODBCState* FakeODBC_State(void) { return &state; }

static void PauseBriefly(void) {
#ifdef _WIN32
  Sleep(1);
#else
  struct timespec ms = {0, 1000000};
  nanosleep(&ms, NULL);
#endif
}

static void CopyText(SQLCHAR* out, SQLSMALLINT size, const char* text) {
  size_t n;
  if (!out || size <= 0) return;
  n = strlen(text);
  if (n > (size_t)(size - 1)) n = (size_t)(size - 1);
  memcpy(out, text, n);
  out[n] = 0;
}

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
  (void)input;
  state.allocHandleCalls++;
  *output = type == SQL_HANDLE_ENV ? (SQLHANDLE)&envHandle : (SQLHANDLE)&dbcHandle;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  (void)handle;
  state.freeHandleCalls++;
  if (type == SQL_HANDLE_ENV && state.failFreeEnv) return SQL_ERROR;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
  (void)env;
  (void)length;
  state.setEnvAttrCalls++;
  state.lastAttribute = (int)attribute;
  state.lastAttributeValue = (long long)(size_t)value;
  return state.failSetEnvAttr ? SQL_ERROR : SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER size,
                                SQLINTEGER* length) {
  (void)env;
  (void)attribute;
  (void)size;
  state.getEnvAttrCalls++;
  if (value) *(SQLINTEGER*)value = SQL_OV_ODBC3;
  if (length) *length = sizeof(SQLINTEGER);
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDataSources(SQLHENV env, SQLUSMALLINT direction, SQLCHAR* name, SQLSMALLINT nameSize,
                                 SQLSMALLINT* nameLength, SQLCHAR* description, SQLSMALLINT descriptionSize,
                                 SQLSMALLINT* descriptionLength) {
  (void)env;
  (void)nameLength;
  (void)descriptionLength;
  state.dataSourcesCalls++;
  if (state.directionCount < 32) state.directions[state.directionCount++] = direction;
  state.nameBufferLength = nameSize;
  state.descriptionBufferLength = descriptionSize;
  if (direction != SQL_FETCH_NEXT) sourceIndex = 0;
  if (sourceIndex >= state.sourceCount) return SQL_NO_DATA;
  CopyText(name, nameSize, state.sources[sourceIndex][0]);
  CopyText(description, descriptionSize, state.sources[sourceIndex][1]);
  sourceIndex++;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDrivers(SQLHENV env, SQLUSMALLINT direction, SQLCHAR* description, SQLSMALLINT descriptionSize,
                             SQLSMALLINT* descriptionLength, SQLCHAR* attributes, SQLSMALLINT attributesSize,
                             SQLSMALLINT* attributesLength) {
  (void)env;
  (void)direction;
  (void)description;
  (void)descriptionSize;
  (void)descriptionLength;
  (void)attributes;
  (void)attributesSize;
  (void)attributesLength;
  state.driversCalls++;
  return SQL_NO_DATA;
}

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR* sqlState,
                                SQLINTEGER* native, SQLCHAR* text, SQLSMALLINT textSize, SQLSMALLINT* textLength) {
  (void)type;
  (void)textLength;
  state.getDiagRecCalls++;
  if (!handle) return SQL_INVALID_HANDLE;
  if (record < 1 || record > state.diagCount) return SQL_NO_DATA;
  CopyText(sqlState, 6, state.diag[record - 1].state);
  *native = state.diag[record - 1].native;
  CopyText(text, textSize, state.diag[record - 1].text);
  return (SQLRETURN)(state.diagRetCode[record - 1] ? state.diagRetCode[record - 1] : SQL_SUCCESS);
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC dbc, SQLHWND window, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out,
                                   SQLSMALLINT outSize, SQLSMALLINT* outLength, SQLUSMALLINT completion) {
  (void)dbc;
  (void)window;
  (void)in;
  (void)inLength;
  (void)out;
  (void)outSize;
  (void)outLength;
  (void)completion;
  __atomic_add_fetch(&state.connectsStarted, 1, __ATOMIC_SEQ_CST);
  /* A connect to a slow server: the test releases it. */
  while (__atomic_load_n(&state.holdConnect, __ATOMIC_SEQ_CST)) PauseBriefly();
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC dbc) {
  (void)dbc;
  return SQL_SUCCESS;
}
