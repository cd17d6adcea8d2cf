#pragma once

class QApplication;

// The application as the program runs it: its name, no display name (Qt
// would append it to every window title, and the titles read exactly as the
// program sets them), and Qt's own dialogs (files, colours, fonts) in the
// program's language. False when Qt's Japanese translations are missing (the
// dialogs then speak English).
bool SetUpApplication(QApplication& app);
