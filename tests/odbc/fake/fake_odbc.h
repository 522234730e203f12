/* A stand-in ODBC driver manager for what a real one cannot be made to do:
   refuse to free an environment, refuse the ODBC version after a successful
   allocation, serve data sources with awkward names, and count its calls.
   The test reaches its state through the exported FakeODBC_State. */
#ifndef QUILLON_FAKE_ODBC_H
#define QUILLON_FAKE_ODBC_H

#ifdef __cplusplus
extern "C" {
#endif

#define FAKE_ODBC_MAX 8

typedef struct FakeODBCDiag {
  char state[6];
  int native;
  char text[400];
} FakeODBCDiag;

typedef struct FakeODBCState {
  /* behaviour */
  int failFreeEnv;                  /* SQLFreeHandle on an environment answers -1 */
  int failSetEnvAttr;               /* SQLSetEnvAttr answers -1 */
  FakeODBCDiag diag[FAKE_ODBC_MAX]; /* records served by SQLGetDiagRec for any non-null handle */
  int diagCount;
  int diagRetCode[FAKE_ODBC_MAX];        /* 0: answer 0, otherwise that code for the record */
  const char* sources[FAKE_ODBC_MAX][2]; /* name, description */
  int sourceCount;
  int holdConnect; /* while set, SQLDriverConnect waits (read and written with __atomic builtins) */
  /* what was asked */
  int connectsStarted; /* SQLDriverConnect calls begun (atomic) */
  int allocHandleCalls, freeHandleCalls, setEnvAttrCalls, getEnvAttrCalls;
  int dataSourcesCalls, driversCalls, getDiagRecCalls;
  int directions[32];
  int directionCount;
  int nameBufferLength, descriptionBufferLength;
  int lastAttribute;
  long long lastAttributeValue;
} FakeODBCState;

typedef FakeODBCState* (*FakeODBCStateFunc)(void);

#ifdef __cplusplus
}
#endif

#endif
