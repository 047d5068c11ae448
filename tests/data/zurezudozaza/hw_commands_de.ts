<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- Built into a catalogue by the device command test with: lrelease hw_commands_de.ts -qm <dir>/hw_commands_de.qm -->
<TS version="2.1" language="de">
<context>
    <name>zazorededa::simple_wallet</name>
    <message>
        <source>Failed to reconnect device: </source>
        <translation>Gerät nicht wieder verbunden: </translation>
    </message>
    <message>
        <source>Device is locked by its owner</source>
        <translation>Das Gerät ist gesperrt</translation>
    </message>
</context>
</TS>
