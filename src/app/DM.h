#pragma once
// The application's data module: one per process, component name "DM". It
// owns the log, the program's dictionary and a translator bound to it.
#include <exception>
#include <memory>

#include "foundation/AppLog.h"
#include "translate/ZebDictionary.h"
#include "translate/ZebTranslator.h"
#include "ui/Forms.h"

namespace quillon::app {

class TDM : public TDataModule {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Creates the components and applies their stored settings (dictionary:
  // language "Native", file name "Dictionary1", inactive; translator bound to
  // it with the default rules, ";Hint;0;" and ";Caption;0;").
  explicit TDM(TComponent* owner);
  ~TDM() override;

  TZebDictionary* Dictionary = nullptr;
  TZebTranslator* ZebTranslator = nullptr;

  // Log list and path, decimal separator ".", DataInExeFolder, LoadParams,
  // LoadDictionary, in that order.
  void DataModuleCreate(TObject* Sender);
  // "Ending the QUILLON!", then the log list goes.
  void DataModuleDestroy(TObject* Sender);

  // Reads the log switch (APP_DEBUG), loads the log and writes the banner.
  void LoadParams();
  // Binds the translator to this thread and activates the dictionary beside
  // the executable in the system's language. A bad dictionary file raises.
  void LoadDictionary();

  void LogMessage(const String& Str);
  void LoadLog();
  void SaveLog();

  bool LogSwitch() const { return log_ && log_->Active(); }
  String LogFileName() const { return logFileName_; }

private:
  // Sends `failure` to the application's exception handler now.
  void ReportNow(std::exception_ptr failure);

  std::unique_ptr<TAppLog> log_;
  String logFileName_;
  // The log could not be written at creation (and that was reported).
  bool logFailed_ = false;
};

// The process's data module (null while there is none).
extern TDM* DM;

// The executable's full path with its extension replaced by `extension`.
String ExePathWithExtension(const String& extension);

} // namespace quillon::app
