/* The entry points the data-access layer binds but never calls: present only
   so that binding succeeds. They take no ODBC headers, so their parameter lists
   need not match; nothing ever calls them. FAKE_ODBC_OMIT_DESCRIBE_PARAM leaves
   one out, for the library whose binding must fail. */

short SQLAllocConnect(void) { return -1; }
short SQLAllocEnv(void) { return -1; }
short SQLAllocStmt(void) { return -1; }
short SQLBindCol(void) { return -1; }
short SQLBindParam(void) { return -1; }
short SQLCancel(void) { return -1; }
short SQLCloseCursor(void) { return -1; }
short SQLColAttribute(void) { return -1; }
short SQLColumns(void) { return -1; }
short SQLConnect(void) { return -1; }
short SQLCopyDesc(void) { return -1; }
short SQLDescribeCol(void) { return -1; }
short SQLEndTran(void) { return -1; }
short SQLError(void) { return -1; }
short SQLExecDirect(void) { return -1; }
short SQLExecute(void) { return -1; }
short SQLFetch(void) { return -1; }
short SQLMoreResults(void) { return -1; }
short SQLFetchScroll(void) { return -1; }
short SQLFreeConnect(void) { return -1; }
short SQLFreeEnv(void) { return -1; }
short SQLFreeStmt(void) { return -1; }
short SQLGetConnectAttr(void) { return -1; }
short SQLGetConnectOption(void) { return -1; }
short SQLGetCursorName(void) { return -1; }
short SQLGetData(void) { return -1; }
short SQLGetDescField(void) { return -1; }
short SQLGetDescRec(void) { return -1; }
short SQLGetDiagField(void) { return -1; }
short SQLGetFunctions(void) { return -1; }
short SQLGetInfo(void) { return -1; }
short SQLGetStmtAttr(void) { return -1; }
short SQLGetStmtOption(void) { return -1; }
short SQLGetTypeInfo(void) { return -1; }
short SQLNumResultCols(void) { return -1; }
short SQLParamData(void) { return -1; }
short SQLPrepare(void) { return -1; }
short SQLPutData(void) { return -1; }
short SQLRowCount(void) { return -1; }
short SQLSetConnectAttr(void) { return -1; }
short SQLSetConnectOption(void) { return -1; }
short SQLSetCursorName(void) { return -1; }
short SQLSetDescField(void) { return -1; }
short SQLSetDescRec(void) { return -1; }
short SQLSetParam(void) { return -1; }
short SQLSetStmtAttr(void) { return -1; }
short SQLSetStmtOption(void) { return -1; }
short SQLSpecialColumns(void) { return -1; }
short SQLStatistics(void) { return -1; }
short SQLPrimaryKeys(void) { return -1; }
short SQLForeignKeys(void) { return -1; }
short SQLTablePrivileges(void) { return -1; }
short SQLColumnPrivileges(void) { return -1; }
short SQLNumParams(void) { return -1; }
short SQLTables(void) { return -1; }
short SQLTransact(void) { return -1; }
short SQLProcedures(void) { return -1; }
short SQLProcedureColumns(void) { return -1; }
#ifndef FAKE_ODBC_OMIT_DESCRIBE_PARAM
short SQLDescribeParam(void) { return -1; }
#endif
short SQLBindParameter(void) { return -1; }
