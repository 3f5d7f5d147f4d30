"""The application walk as a package; tests/integration/app_walk.py is its one entry point.

    basics.py         the failure, check(), bounded poll(), short commands, fixed names
    desktop.py        the X server, the tray, the session and accessibility buses, the processes
    accessibility.py  the accessible tree and menus as a person meets them
    application.py    one run of the application: its home, its process, its tray icon, its windows
    files.py          keyed archives, property lists, the data folder, the engine stand-in's
                      receive log and control socket
    steps.py          what scenarios of several areas do and see (status menu, main window, chain
                      rows, quitting, pixels)
    runner.py         the scenarios in turn on one desktop, or each in a walk process of its own,
                      several at once; the command line
    scenarios/        one module per area, each scenario a function

Adding a scenario: write a function taking (walk, fixture) in the module of its area under
scenarios/ (a new area is a new module there; every module is loaded), and register it with
@scenario("<fixture>"), where fixtures/<fixture>/ is the data folder it starts from ("fresh" for
an empty one). Its name is the function's name, unique across modules. It reads as what a
person does and sees: walk.launch(fixture) starts the application, walk.desktop clicks and
types, walk.menus and walk.a11y read what shows, walk.screenshot("-suffix") saves a picture,
check() and poll() state what must hold. One that takes a minute or more is registered with
slow=True, so that it starts first when scenarios run at once. A helper that a second module
needs moves to steps.py (or files.py for what is stored and sent) instead of being written twice.
"""
