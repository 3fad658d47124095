-- Demo game entry point: the host runs this file, then calls Main().

---------------------------------------------------------------------------------
-- Network: the demo messages, the connection to the demo game server, the login.
-- The server is tools/demoserver; its address comes from the settings
-- (socketAddress, socketPort).
local GAME_SERVER = "game"
local MSG = { LOGIN = 1001, LOGIN_REPLY = 1002, ECHO = 1003, SERVER_PUSH = 1005, PUSH_REQUEST = 1006 }
local loggedIn = false

local function RegisterMessages()
  local P = GameHost.PacketHelper
  P.PktAddInterface(MSG.LOGIN, "void login(string account, uint32 zone)")
  P.PktAddInterface(MSG.LOGIN_REPLY, "void login_reply(int32 result, uint32 playerId, string welcome)")
  P.PktAddInterface(MSG.ECHO, "void echo(string2 text)")
  P.PktAddInterface(MSG.SERVER_PUSH, "void server_push(uint32 seq, string text)")
  P.PktAddInterface(MSG.PUSH_REQUEST, "void push_request(uint32 count, uint16 size)")
end

NetworkMgr = {}

function NetworkMgr.EID_NETWORK_EVENT(serverName, kind, reason)
  if kind == "open" then
    print("demo: connected to the game server at " .. Network.GetServerAddress(serverName))
    Network.Send(serverName, LuaPacket.BuildPacket(MSG.LOGIN, { account = "demo-player", zone = 1 }))
  elseif not loggedIn then
    print("demo: no game server (" .. kind .. " " .. tostring(reason) .. ")")
    QuitAfterLevel()
  end
end

function NetworkMgr.EID_NETWORK_MESSAGE(bytes)
  local msg = LuaPacket.ParsePacket(bytes)
  if msg.MsgId == MSG.LOGIN_REPLY then
    print(string.format("demo: %s result=%d playerId=%d: %s", msg.MsgStr, msg.result, msg.playerId, msg.welcome))
  elseif msg.MsgId == MSG.SERVER_PUSH then
    print(string.format("demo: %s #%d: %s", msg.MsgStr, msg.seq, msg.text))
    loggedIn = true
    Network.Disconnect(GAME_SERVER)
    GameHost.Util.QuitGame()
  end
end

local function ConnectToGameServer()
  RegisterMessages()
  Network.Connect(GameHost.AppConst.SocketAddress, GameHost.AppConst.SocketPort, GAME_SERVER)
end
---------------------------------------------------------------------------------
-- The level: a character (PlayerMoveCtrl with its controller, agent and animator) on a
-- ground with a gate trigger. The arrow keys or WASD set the "Vertical"/"Horizontal"
-- axes (an events file sets them); "space" jumps. Without a game server the demo plays
-- on for LEVEL_SECONDS, then ends.
local LEVEL_BUNDLE = "demo/level"
local LEVEL_SECONDS = 8
local REPORT_EVERY = 30  -- frames between the character's position lines
local level = { hero = nil, animator = nil, ctrl = nil, quitAt = nil }
GameLogic = GameLogic or {}

function QuitAfterLevel()
  level.quitAt = EngineApi.Time.time + LEVEL_SECONDS
end

function GameLogic.OnTriggerEnter(trigger, other)
  print("demo: " .. other.name .. " entered " .. trigger.name)
end

function GameLogic.OnTriggerExit(trigger, other)
  print("demo: " .. other.name .. " left " .. trigger.name)
end

function GameLogic.OnJoystickMove(angle)
  if level.ctrl then level.ctrl:UpdateMovement(angle) end
end

local function StartLevel()
  local resources = GameHost.ResourceManager.Instance
  resources:LoadRes(LEVEL_BUNDLE, "hero", function(controller)
    resources:LoadRes(LEVEL_BUNDLE, "level", function(root)
      local hero = EngineApi.GameObject.Find("hero")
      hero:AddComponent(EngineApi.AI.NavMeshAgent).speed = 4
      local animator = EngineApi.GameObject.Find("model"):AddComponent(EngineApi.Animator)
      animator.runtimeAnimatorController = controller
      level.hero, level.animator = hero, animator
      level.ctrl = hero:GetComponent(PlayerMoveCtrl)
      print("demo: the level is ready")
    end)
  end)
end

function Update()
  if level.quitAt and EngineApi.Time.time >= level.quitAt then return GameHost.Util.QuitGame() end
  if not level.hero then return end
  if EngineApi.Input.GetKeyDown("space") then
    level.animator:Play("Jump")
    print("demo: hero jumps")
  end
  local frame = EngineApi.Time.frameCount
  if frame % REPORT_EVERY == 0 then
    local p = level.hero.transform.position
    print(string.format("demo: frame %d hero at %.3f %.3f %.3f %s", frame, p.x, p.y, p.z,
                        level.animator:GetCurrentAnimatorStateInfo(0).shortName))
  end
end
---------------------------------------------------------------------------------
-- Publisher SDK: the player logs in through the SDK first; only a successful login
-- goes on to the game server. The payload carries the login token: never print it.
GameLogic = GameLogic or {}

function GameLogic.SDKCallBack(kind, payload)
  if kind ~= "LoginCallBack" then return end
  if payload:match('"status":"(%d+)"') == "1" then
    print("demo: logged in through the SDK")
    StartLevel()
    ConnectToGameServer()
  else
    print("demo: the SDK login did not succeed")
    GameHost.Util.QuitGame()
  end
end

---------------------------------------------------------------------------------
-- Login screen: a tween fills its progress (bar and title, in steps of 25%) before the
-- SDK login starts. Content without the UI package logs in at once.
local function ShowLoginProgress(done)
  GameHost.UIPackageHelper.AddPackage("HotUpdate")
  local view = UIKit.UIPackage.HasPackage("HotUpdate") and UIKit.UIPackage.CreateObject("HotUpdate", "HotUpdateUI")
  if not view then return done() end
  view.name = "Login"
  UIKit.UIRoot.AddChild(view)
  local title, bar = view:GetChild("title"), view:GetChild("ProgressBar_Update")
  local shown
  local progress = TweenUtils.TweenFloat(0, 100, 0.5, function(percent)
    bar.value = percent
    local step = math.floor(percent / 25) * 25
    if step ~= shown then
      shown = step
      title.text = "logging in " .. step .. "%"
    end
  end)
  TweenUtils.SetEase(progress, Tweening.Ease.OutQuad)
  TweenUtils.AddOnComplete(progress, function()
    UIKit.UIRoot.RemoveChild(view)
    done()
  end)
end

function Main()
  print("demo: Main ran on content " .. GameHost.AppConst.Version)
  ShowLoginProgress(function() GameHost.SDKManager.Instance:Login() end)
end
